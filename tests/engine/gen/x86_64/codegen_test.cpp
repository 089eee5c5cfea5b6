// The x86-64 back end, run: what only it has (the programs that both back ends run are in
// tests/engine/gen/fragment_test.cpp).
#if defined(__x86_64__)

#include "engine/gen/x86_64/codegen.h"
#include "engine/xerr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace tolvane;

using data_fn = void(double*);

// Integers taken with alloc_int keep their values across calls, in r14 or in frame words; the
// per-dimension words are frame words too.
TEST(X86Fragment, HeldIntegersAndDimensionWordsSurviveCalls) {
    x86_64::CodeGen g;
    g.alloc_int(ireg::data);
    g.int_arg_in(ireg::data, 0);
    ireg h[5];
    for (int k = 0; k < 5; ++k) {
        h[k] = g.alloc_int();
        g.int_imm(h[k], 10 * k + 1);
    }
    EXPECT_THROW(g.alloc_int(), xerr);
    g.alloc_int(dim_stride(2));
    g.int_imm(dim_stride(2), 1000);
    g.load_rel(ireg::data, 0);
    g.sin();
    g.store_rel(ireg::data, 8);
    g.int_mov(ireg::t0, h[0]);
    for (int k = 1; k < 5; ++k) g.int_add(ireg::t0, ireg::t0, h[k]);
    g.int_add(ireg::t0, ireg::t0, dim_stride(2));
    g.load_int(ireg::t0);
    g.store_rel(ireg::data, 16);
    for (int k = 0; k < 5; ++k) g.free_int(h[k]);
    g.free_int(dim_stride(2));
    g.free_int(ireg::data);
    auto frag = g.exit();
    double d[3] = {0.5, 0, 0};
    frag->as<data_fn>()(d);
    EXPECT_EQ(d[1], std::sin(0.5));
    EXPECT_EQ(d[2], 1 + 11 + 21 + 31 + 41 + 1000);
}

// A double stored from a register is known to the emitter; an integer or pointer store to the same
// place, written beside the emitter, must end that.
TEST(X86Fragment, IntegerStoresEndWhatIsKnownOfADoubleSlot) {
    for (bool pointer : {false, true}) {
        x86_64::CodeGen g;
        g.alloc_int(ireg::data);
        g.int_arg_in(ireg::data, 0);
        g.load_rel(ireg::data, 0);
        g.load_imm(3);
        g.add();
        g.store_rel(ireg::data, 8);   // d[1] = d[0] + 3, from a register
        g.int_imm(ireg::t0, 0);
        if (pointer)
            g.ptr_store(ireg::t0, ireg::data, 8);
        else
            g.int_store(ireg::t0, ireg::data, 8);   // the low half of d[1]
        g.load_rel(ireg::data, 8);
        g.store_rel(ireg::data, 16);
        g.free_int(ireg::data);
        auto frag = g.exit();
        double d[3] = {1 + 0x1p-30, 0, 0};
        frag->as<data_fn>()(d);
        EXPECT_EQ(d[2], pointer ? 0.0 : 4.0) << (pointer ? "pointer" : "integer");
    }
}

TEST(X86Fragment, ExitReportsRegistersStillTaken) {
    x86_64::CodeGen g;
    g.alloc_int(ireg::vout);
    EXPECT_THROW(g.exit(), xerr_codegen);
}

}  // namespace

#endif
