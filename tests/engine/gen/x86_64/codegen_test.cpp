// The x86-64 back end, run: what only it has (the programs that both back ends run are in
// tests/engine/gen/fragment_test.cpp).
#if defined(__x86_64__)

#include "engine/gen/x86_64/codegen.h"
#include "engine/model.h"
#include "engine/xerr.h"
#include "platform/codemem/codemem.h"
#include "tests/engine/test_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
        g.store_rel(ireg::data, 8);  // d[1] = d[0] + 3, from a register
        g.int_imm(ireg::t0, 0);
        if (pointer)
            g.ptr_store(ireg::t0, ireg::data, 8);
        else
            g.int_store(ireg::t0, ireg::data, 8);  // the low half of d[1]
        g.load_rel(ireg::data, 8);
        g.store_rel(ireg::data, 16);
        g.free_int(ireg::data);
        auto frag = g.exit();
        double d[3] = {1 + 0x1p-30, 0, 0};
        frag->as<data_fn>()(d);
        EXPECT_EQ(d[2], pointer ? 0.0 : 4.0) << (pointer ? "pointer" : "integer");
    }
}

// Calls fn(data, h, in, out) with every callee-saved register set to a value of its own and
// answers which of them (bit per register, in push order) the call left changed.
class callee_saved_check {
public:
    callee_saved_check() {
        using namespace x86_64;
        Assembler a;
        for (Gp64 r : callee_saved) a.push(r);
        a.sub(rsp, 8);  // 6 pushes and the return address: aligned again
        a.mov(rax, rcx);
        for (size_t k = 0; k < 6; ++k) a.mov(callee_saved[k], sentinel(k));
        a.call(rax);
        a.xor_(eax, eax);
        for (size_t k = 0; k < 6; ++k) {
            const Label same = a.new_label();
            a.mov(r10, sentinel(k));
            a.cmp(callee_saved[k], r10);
            a.jcc(CondCode::e, same);
            a.or_(eax, 1 << k);
            a.bind(same);
        }
        a.add(rsp, 8);
        for (int k = 5; k >= 0; --k) a.pop(callee_saved[k]);
        a.ret();
        const std::vector<uint8_t> img = a.finish();
        code_ = std::make_unique<code_memory>(img.size());
        std::memcpy(code_->bytes().data(), img.data(), img.size());
        code_->seal();
    }
    int operator()(const CodeFrag& f, double* data, double h = 0.5) const {
        using check_fn = int(double*, double, double*, double*, const void*);
        auto fn = reinterpret_cast<check_fn*>(const_cast<void*>(code_->address()));
        return fn(data, h, data + 4, data + 8, f.func());
    }

private:
    static uint64_t sentinel(size_t k) { return 0x5A5A000000000001ull + (k << 32) * 0x1111; }
    std::unique_ptr<code_memory> code_;
};

// Functions save only the callee-saved registers they change: whichever registers roles and held
// integers are given, with calls or without, as a leaf or not, the caller's values come back. A
// leaf attempt that calls is given up at the call, in the middle of the body, and the generator
// then makes the function again as a normal one: the same code as a generator never asked for a
// leaf makes.
TEST(X86Fragment, CalleeSavedRegistersComeBack) {
    const callee_saved_check check;
    // A function that changes rbx without saving it is caught.
    {
        x86_64::Emitter e;
        e.entry(0, 0, true);
        e.as().mov(x86_64::rbx, uint64_t{7});
        EXPECT_NE(check(*e.exit(), nullptr), 0);
    }
    const ireg loop_roles[] = {ireg::eptr,  dim_index(0),  dim_index(1), dim_end(0),
                               dim_step(0), dim_stride(0), dim_end(1)};
    for (bool calls : {false, true})
        for (int roles = 0; roles <= 7; ++roles) {
            std::vector<std::byte> normal;
            for (bool leaf : {false, true}) {
                SCOPED_TRACE(std::string(leaf ? "leaf" : "") + (calls ? " calls " : " ") +
                             std::to_string(roles) + " loop roles");
                x86_64::CodeGen g;
                auto make = [&] {
                    g.entry();
                    for (ireg r : {ireg::data, ireg::vin, ireg::vout}) g.alloc_int(r);
                    g.int_arg_in(ireg::data, 0);
                    g.int_arg_in(ireg::vin, 1);
                    g.int_arg_in(ireg::vout, 2);
                    for (int k = 0; k < roles; ++k) g.alloc_int(loop_roles[k]);
                    const ireg held = g.alloc_int();
                    for (int k = 0; k < roles; ++k) g.int_imm(loop_roles[k], 100 + k);
                    g.int_imm(held, 1);
                    g.load_rel(ireg::vin, 0);
                    if (calls) g.sin();
                    g.store_rel(ireg::vout, 0);
                    g.free_int(held);
                    for (int k = roles; k-- > 0;) g.free_int(loop_roles[k]);
                    for (ireg r : {ireg::vout, ireg::vin, ireg::data}) g.free_int(r);
                    return g.exit();
                };
                if (leaf) g.leaf();
                if (leaf && calls) EXPECT_THROW(make(), CodeGen::leaf_abandoned);
                const std::unique_ptr<CodeFrag> frag = make();
                double d[12] = {};
                d[4] = 0.25;
                EXPECT_EQ(check(*frag, d), 0);
                EXPECT_EQ(d[8], calls ? std::sin(0.25) : 0.25);
                const std::vector<std::byte> code(frag->bytes(), frag->bytes() + frag->size());
                if (!leaf)
                    normal = code;
                else
                    EXPECT_EQ(code == normal, calls);
            }
        }
}

// v = x*2 - (x*3 - (x*4 - x)) above `below` computed values: where the registers hold it in the
// order written (with 5 below, 8 registers at the most), its code is what pushing it operand by
// operand in that order makes; with 6 below, the order written would spill the deepest value, and
// the right operand is computed first instead (8 registers again). The same value either way.
TEST(X86Fragment, DeeperOperandFirstOnlyWhereTheRegistersRunShort) {
    auto m = test::init_model("x = 0.75 v = x*2 - (x*3 - (x*4 - x))");
    symbol& x = m->isym(m->find("x"));
    symbol& v = m->isym(m->find("v"));
    const int xd = x.value_disp(false), vd = v.value_disp(false);
    // The function: `below` copies of x, then v (by its tree, or by `body`), stored into v; the
    // copies are dropped.
    auto make = [&](int below, const std::function<void(CodeGen&)>& body, int* spilled) {
        x86_64::CodeGen g;
        g.alloc_int(ireg::data);
        g.int_arg_in(ireg::data, 0);
        for (int k = 0; k < below; ++k) {
            g.load_rel(ireg::data, xd);
            g.eval_stk();
        }
        body(g);
        if (spilled) *spilled = g.emitter().spilled();
        g.store_rel(ireg::data, vd);
        for (int k = 0; k < below; ++k) g.discard();
        g.free_int(ireg::data);
        return g.exit();
    };
    auto tree = [&](CodeGen& g) { v.get_expr()->gen_eval(g); };
    auto written = [&](CodeGen& g) {
        for (int k : {2, 3, 4}) {
            g.load_rel(ireg::data, xd);
            g.load_imm(k);
            g.mul();
        }
        g.load_rel(ireg::data, xd);
        for (int k = 0; k < 3; ++k) g.sub();
    };
    const double want = 0.75 * 2 - (0.75 * 3 - (0.75 * 4 - 0.75));
    for (int below : {0, 5, 6}) {
        int spilled = -1;
        const auto f = make(below, tree, &spilled);
        EXPECT_EQ(spilled, 0) << below << " below";
        if (below < 6) {
            const auto w = make(below, written, nullptr);
            EXPECT_EQ(std::vector<std::byte>(f->bytes(), f->bytes() + f->code_bytes()),
                      std::vector<std::byte>(w->bytes(), w->bytes() + w->code_bytes()))
                << below << " below";
        }
        *reinterpret_cast<double*>(m->get_data() + vd) = 0;
        f->as<data_fn>()(reinterpret_cast<double*>(m->get_data()));
        EXPECT_EQ(*reinterpret_cast<double*>(m->get_data() + vd), want) << below << " below";
    }
}

TEST(X86Fragment, ExitReportsRegistersStillTaken) {
    x86_64::CodeGen g;
    g.alloc_int(ireg::vout);
    EXPECT_THROW(g.exit(), xerr_codegen);
}

}  // namespace

#endif
