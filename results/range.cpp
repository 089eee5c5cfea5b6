#include "results/range.h"

#include "engine/dataset.h"

namespace tolvane {

void XYRange::add(const XYDataset& d) {
    const int n = d.getN();
    for (int i = 0; i < n; ++i) {
        x.add(d.getX(i));
        y.add(d.getY(i));
    }
}

}  // namespace tolvane
