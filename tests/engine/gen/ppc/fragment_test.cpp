// Generated PowerPC code, run: what only the PowerPC back end has (the programs that both back
// ends run are in tests/engine/gen/fragment_test.cpp). These tests execute only in the PowerPC
// build (under qemu-user).
#if defined(__powerpc__) && !defined(__powerpc64__)

#include "engine/enode.h"
#include "engine/fnode_math.h"
#include "engine/gen/ppc/abi.h"
#include "engine/gen/ppc/codegen.h"
#include "tests/engine/gen/fragment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace tolvane;
using ppc::fpr;
using ppc::gpr;

using namespace fragment;

// min and max in every register arrangement give the interpreter's result.
TEST(PpcFragment, MinMaxInEveryRegisterArrangement) {
    struct arrangement {
        int d, a, b;
    };
    const arrangement arrangements[] = {{1, 1, 2}, {2, 1, 2}, {3, 1, 2}, {1, 2, 1}, {3, 3, 3}};
    for (bool is_max : {false, true})
        for (const auto& r : arrangements) {
            ppc::CodeGen g;
            g.as().lfd(ppc::fpr_of(r.a), gpr::r3, 0);
            if (r.b != r.a) g.as().lfd(ppc::fpr_of(r.b), gpr::r3, 8);
            if (is_max)
                g.emit_max(r.d, r.a, r.b);
            else
                g.emit_min(r.d, r.a, r.b);
            g.as().stfd(ppc::fpr_of(r.d), gpr::r3, 16);
            auto frag = g.exit();
            for (double a : values)
                for (double b : values) {
                    if (r.a == r.b) b = a;
                    double d[3] = {a, b, 0};
                    frag->as<data_fn>()(d);
                    double expect =
                        is_max ? interpreted_v<fnode_max>(a, b) : interpreted_v<fnode_min>(a, b);
                    EXPECT_TRUE(bits(d[2]) == bits(expect))
                        << (is_max ? "max" : "min") << " d=f" << r.d << " a=f" << r.a << " b=f"
                        << r.b << ": (" << a << ", " << b << ") gave " << d[2];
                }
        }
}

}  // namespace

#endif
