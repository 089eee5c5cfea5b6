// The built-in integration methods are listed (so that METHOD accepts their names) before their
// steps exist; running one reports that it is not available. Each definition here is replaced by
// the method itself as it is written.
#include "engine/imethod.h"
#include "engine/xerr.h"

namespace tolvane {

int IMethod::euler(const IMETH_ARG*) { throw xerr("euler is not available"); }
int IMethod::rk2(const IMETH_ARG*) { throw xerr("rk2 is not available"); }
int IMethod::rk4(const IMETH_ARG*) { throw xerr("rk4 is not available"); }
double IMethod::autos(const IMETH_ARG*, double*) { throw xerr("auto is not available"); }
double IMethod::stiff(const IMETH_ARG*, double*) { throw xerr("stiff is not available"); }

}  // namespace tolvane
