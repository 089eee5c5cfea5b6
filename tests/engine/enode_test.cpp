/*
 * Tests for expression-tree nodes: ownership and deep cloning of exptr trees, each operator's
 * value and NaN rules, which operand runs first and which are skipped, which floating-point flags
 * get raised, and how references link to a model's symbols and report errors. Trees are built from
 * constants through num and op, or from probe leaves that write their evaluation order and live
 * count into a shared probe_log. The Linking fixture builds a small model, and its link helper
 * runs ilink on a tree before eval, because an unlinked reference throws when evaluated.
 */
#include "engine/enode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/numeric.h"
#include "engine/xerr.h"
#include "test_model.h"
#include "tests/support/fpcheck.h"

namespace tolvane {
namespace {

using test::qnan;

// The cnode made here is given no source span, so its errors come out as plain xerr rather than
// xerr_parse, as EngineMadeNodesReportPlainErrors checks.
exptr num(double v) { return std::make_unique<cnode>(v); }

template <class T>
exptr op(exptr a, exptr b) {
    // Both operands are moved in, so the new node owns its two subtrees and the caller's pointers
    // are left empty.
    return std::make_unique<T>(-1, -1, std::move(a), std::move(b));
}

// Records the order in which nodes are evaluated, and how many are alive.
struct probe_log {
    // Tags of the probes in the order their eval ran, one character per call.
    std::string order;
    // Live probe count: both constructors, the copy that clone uses among them, add one and the
    // destructor takes one away, so it is back at 0 once every tree is gone.
    int alive = 0;
};

// Leaf that appends its tag to the log on each eval and returns a fixed value; its link and list
// hooks do nothing, so trees of probes need no model.
class probe : public enode {
public:
    probe(probe_log& log, char tag, double value)
        : enode(-1, 0), log_(&log), tag_(tag), value_(value) {
        ++log_->alive;
    }
    // The copy writes to the same log, so cloned leaves are counted and recorded alongside their
    // originals.
    probe(const probe& o) : enode(o), log_(o.log_), tag_(o.tag_), value_(o.value_) {
        ++log_->alive;
    }
    ~probe() override { --log_->alive; }
    void ilink(model*, std::vector<symbol*>*, std::vector<fpnode*>*, symbol*) override {}
    bool slink(std::vector<symbol*>&) const override { return false; }
    void ilist(std::vector<const inode*>&) const override {}
    double eval() override {
        log_->order += tag_;
        return value_;
    }
    // clone goes through the copy constructor, which is what makes alive count every copied leaf.
    exptr clone() const override { return std::make_unique<probe>(*this); }

private:
    probe_log* log_;
    char tag_;
    double value_;
};

TEST(Exptr, OwnsItsTreeAloneAndClonesDeeply) {
    probe_log log;
    {
        exptr a = std::make_unique<probe>(log, 'a', 1);
        exptr b = std::move(a);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(log.alive, 1);
        exptr tree = op<fnode_add>(std::move(b), std::make_unique<probe>(log, 'b', 2));
        exptr copy = tree->clone();
        // The two probes in the tree plus the two that clone copied.
        EXPECT_EQ(log.alive, 4);
        tree.reset();
        // Resetting the original leaves only the clone's two probes, and the clone still evaluates
        // 1 + 2 = 3 on its own.
        EXPECT_EQ(log.alive, 2);
        EXPECT_EQ(copy->eval(), 3);
        // Assigning over an owning pointer deletes the tree it held.
        copy = num(5);
        EXPECT_EQ(log.alive, 0);
    }
    EXPECT_EQ(log.alive, 0);
}

TEST(Enode, OperatorValues) {
    struct Case {
        const char* name;
        std::function<exptr()> tree;
        double want;  // NaN: the result must be a NaN
    };
    const double inf = std::numeric_limits<double>::infinity();
    // These cases require eq and the ordered comparisons to give 0 when an operand is NaN while
    // neq gives 1, and require AND, OR, NOT and IF to treat NaN as true, like any nonzero value:
    // AND of two NaNs is 1, NOT NaN is 0, and IF NaN takes the THEN branch.
    const Case cases[] = {
        {"add", [] { return op<fnode_add>(num(2), num(3)); }, 5},
        {"sub", [] { return op<fnode_sub>(num(2), num(3)); }, -1},
        {"mul", [] { return op<fnode_mul>(num(2), num(3)); }, 6},
        {"div", [] { return op<fnode_div>(num(3), num(2)); }, 1.5},
        {"div by zero", [] { return op<fnode_div>(num(1), num(0)); }, inf},
        {"zero by zero", [] { return op<fnode_div>(num(0), num(0)); }, qnan},
        {"pow", [] { return op<fnode_pow>(num(2), num(10)); }, 1024},
        {"neg", [] { return std::make_unique<fnode_neg>(-1, -1, num(2)); }, -2},
        {"eq", [] { return op<fnode_eq>(num(2), num(2)); }, 1},
        {"eq nan", [] { return op<fnode_eq>(num(qnan), num(qnan)); }, 0},
        {"neq", [] { return op<fnode_neq>(num(2), num(2)); }, 0},
        {"neq nan", [] { return op<fnode_neq>(num(qnan), num(1)); }, 1},
        {"lt", [] { return op<fnode_lt>(num(1), num(2)); }, 1},
        {"lt equal", [] { return op<fnode_lt>(num(2), num(2)); }, 0},
        {"lt nan", [] { return op<fnode_lt>(num(qnan), num(2)); }, 0},
        {"lteq", [] { return op<fnode_lteq>(num(2), num(2)); }, 1},
        {"lteq nan", [] { return op<fnode_lteq>(num(1), num(qnan)); }, 0},
        {"gt", [] { return op<fnode_gt>(num(3), num(2)); }, 1},
        {"gt nan", [] { return op<fnode_gt>(num(qnan), num(2)); }, 0},
        {"gteq", [] { return op<fnode_gteq>(num(2), num(2)); }, 1},
        {"gteq nan", [] { return op<fnode_gteq>(num(2), num(qnan)); }, 0},
        {"and 11", [] { return op<fnode_and>(num(2), num(-1)); }, 1},
        {"and 10", [] { return op<fnode_and>(num(2), num(0)); }, 0},
        {"and nan", [] { return op<fnode_and>(num(qnan), num(qnan)); }, 1},
        {"or 00", [] { return op<fnode_or>(num(0), num(0)); }, 0},
        {"or 01", [] { return op<fnode_or>(num(0), num(3)); }, 1},
        {"or nan", [] { return op<fnode_or>(num(qnan), num(0)); }, 1},
        {"not 0", [] { return std::make_unique<fnode_not>(-1, -1, num(0)); }, 1},
        {"not 5", [] { return std::make_unique<fnode_not>(-1, -1, num(5)); }, 0},
        {"not nan", [] { return std::make_unique<fnode_not>(-1, -1, num(qnan)); }, 0},
        {"if true", [] { return std::make_unique<fnode_cond>(-1, -1, num(1), num(10), num(20)); },
         10},
        {"if false", [] { return std::make_unique<fnode_cond>(-1, -1, num(0), num(10), num(20)); },
         20},
        {"if nan is true",
         [] { return std::make_unique<fnode_cond>(-1, -1, num(qnan), num(10), num(20)); }, 10},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh tree from its factory, and that temporary tree is destroyed at
        // the end of this statement, after eval has run.
        double got = c.tree()->eval();
        // NaN never compares equal, so a NaN expectation only checks that the result is some NaN.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
        else
            EXPECT_EQ(got, c.want) << c.name;
    }
}

// Negating +0 must give -0, which equals 0 but has its sign bit set and is not what 0 - x would
// give; negating the quiet NaN must give a NaN whose sign bit is set.
TEST(Enode, NegationFlipsTheSignBitOnly) {
    double z = std::make_unique<fnode_neg>(-1, -1, num(0))->eval();
    EXPECT_EQ(z, 0);
    EXPECT_TRUE(std::signbit(z));
    double n = std::make_unique<fnode_neg>(-1, -1, num(qnan))->eval();
    EXPECT_TRUE(std::isnan(n));
    EXPECT_TRUE(std::signbit(n));
}

// Arithmetic and comparisons must evaluate the right operand first ("ba"); AND must stop after a
// false left operand and OR after a true one; IF must evaluate the condition and then only the
// branch it chooses.
TEST(Enode, EvaluationOrder) {
    struct Case {
        const char* name;
        std::function<exptr(probe_log&)> tree;
        const char* order;
    };
    auto p = [](probe_log& l, char t, double v) -> exptr {
        return std::make_unique<probe>(l, t, v);
    };
    const Case cases[] = {
        {"add right first", [&](probe_log& l) { return op<fnode_add>(p(l, 'a', 1), p(l, 'b', 2)); },
         "ba"},
        {"lt right first", [&](probe_log& l) { return op<fnode_lt>(p(l, 'a', 1), p(l, 'b', 2)); },
         "ba"},
        {"and skips", [&](probe_log& l) { return op<fnode_and>(p(l, 'a', 0), p(l, 'b', 2)); }, "a"},
        {"and both", [&](probe_log& l) { return op<fnode_and>(p(l, 'a', 1), p(l, 'b', 2)); }, "ab"},
        {"or skips", [&](probe_log& l) { return op<fnode_or>(p(l, 'a', 1), p(l, 'b', 2)); }, "a"},
        {"or both", [&](probe_log& l) { return op<fnode_or>(p(l, 'a', 0), p(l, 'b', 2)); }, "ab"},
        {"if then",
         [&](probe_log& l) {
             return std::make_unique<fnode_cond>(-1, -1, p(l, 'c', 1), p(l, 't', 2), p(l, 'e', 3));
         },
         "ct"},
        {"if else",
         [&](probe_log& l) {
             return std::make_unique<fnode_cond>(-1, -1, p(l, 'c', 0), p(l, 't', 2), p(l, 'e', 3));
         },
         "ce"},
    };
    for (const Case& c : cases) {
        // A fresh log for each case, so order holds only this tree's calls.
        probe_log log;
        c.tree(log)->eval();
        EXPECT_EQ(log.order, c.order) << c.name;
    }
}

// 1 / 0 sets FE_DIVBYZERO, so the flag staying clear shows that neither skipped division ran.
TEST(Enode, ShortCircuitRaisesNothing) {
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(op<fnode_and>(num(0), op<fnode_div>(num(1), num(0)))->eval(), 0);
    EXPECT_EQ(op<fnode_or>(num(1), op<fnode_div>(num(1), num(0)))->eval(), 1);
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
    // The two-operand form used by generated code computes both and gives the same values.
    EXPECT_EQ(fnode_and::fn(0, 1.0 / std::numeric_limits<double>::min()), 0);
    EXPECT_EQ(fnode_or::fn(1, 0), 1);
}

TEST(Enode, QuietComparisonsRaiseNothingForQuietNaN) {
    std::feclearexcept(FE_ALL_EXCEPT);
    // A braced list deduces a single element type, so all six fn members must share one function
    // type.
    for (auto fn :
         {fnode_eq::fn, fnode_neq::fn, fnode_lt::fn, fnode_lteq::fn, fnode_gt::fn, fnode_gteq::fn})
        fn(qnan, 1);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID));
}

// A node made with no span must throw plain xerr, and one made with a position and length must
// throw xerr_parse carrying them; the xerr_parse handler comes first so a placed error cannot pass
// as a plain one.
TEST(Enode, EngineMadeNodesReportPlainErrors) {
    cnode c(1);
    try {
        c.error("some text");
        FAIL();
    } catch (const xerr_parse&) {
        FAIL() << "engine-made node gave a placed error";
    } catch (const xerr& e) {
        EXPECT_STREQ(e.what(), "some text");
    }
    cnode placed(1, 7, 3);
    try {
        placed.error("other");
        FAIL();
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "other");
        EXPECT_EQ(e.get_pos(), 7);
        EXPECT_EQ(e.get_len(), 3);
    }
}

// A small model: s scalar, a[1..3], b[0..1, 0..2], and the system symbols.
class Linking : public ::testing::Test {
protected:
    // a holds 10, 20, 30 for i = 1..3, and b holds 3*i + j for rows 0..1 and columns 0..2, so b[1,
    // 2] is 5.
    Linking() : mp(test::init_model("s = 4.5 a[1..3] = 10*i b[0..1, 0..2] = 3*i + j")), m(*mp) {}

    // find gives the symbol's index in the table and isym turns it into the symbol; dependency
    // lists are compared by these addresses.
    symbol* sym(const char* name) { return &m.isym(m.find(name)); }

    // Links tree as an equation of owner; returns the dependencies.
    std::vector<symbol*> link(enode& tree, symbol* owner = nullptr) {
        std::vector<symbol*> deps;
        std::vector<fpnode*> stateful;
        // The stateful list is filled by ilink but thrown away here.
        tree.ilink(&m, &deps, &stateful, owner);
        return deps;
    }

    // begin and length become the position and length of any error this reference raises, as the
    // scalar-with-index case in ReferenceErrors shows with 3 and 4.
    exptr elem(const char* name, std::vector<double> idx, int begin = 0, int length = 4) {
        std::vector<exptr> v;
        for (double d : idx) v.push_back(num(d));
        return std::make_unique<ixnode>(name, 1, std::move(v), begin, length);
    }

    std::unique_ptr<model> mp;
    // Members are initialised in declaration order, so mp already holds the model when this
    // reference is bound to it.
    model& m;
};

TEST_F(Linking, ReferenceErrors) {
    struct Case {
        const char* name;
        std::function<exptr()> tree;
        bool with_model;
        const char* message;
        int pos, len;
    };
    const Case cases[] = {
        {"unknown name", [] { return std::make_unique<isnode>("abc", 4, 3); }, true,
         "abc: symbol not found", 4, 3},
        {"no model", [] { return std::make_unique<isnode>("s", 2, 1); }, false,
         "s: symbol cannot be used in this context", 2, 1},
        {"array without index", [] { return std::make_unique<isnode>("a", 0, 1); }, true,
         "a: must use indexing with array variable", 0, 1},
        {"scalar with index", [&] { return elem("s", {1}, 3, 4); }, true,
         "s: cannot use indexing with scalar variable", 3, 4},
        {"too few indices", [&] { return elem("b", {1}, 0, 4); }, true,
         "b: array variable requires 2-dimensional indexing", 0, 4},
        {"too many indices",
         [&] {
             return elem("a", {1, 1}, 0, 6);
         },
         true, "a: array variable requires 1-dimensional indexing", 0, 6},
        {"whole array", [] { return std::make_unique<ivnode>("a", 1, 5, 4); }, true,
         "a: array expression not permitted", 5, 4},
        {"index letter outside", [] { return std::make_unique<fnode_index>(0, 8, 9); }, false,
         "internal error: index not in scope", 8, 1},
    };
    for (const Case& c : cases) {
        exptr t = c.tree();
        try {
            std::vector<symbol*> deps;
            // With a null model even the known name s fails to link.
            t->ilink(c.with_model ? &m : nullptr, &deps, nullptr, nullptr);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.get_pos(), c.pos) << c.name;
            EXPECT_EQ(e.get_len(), c.len) << c.name;
        }
    }
}

// vlink must resolve a whole-array argument to its symbol and record that symbol as a dependency;
// it must refuse a scalar and any node that is not an array reference, and an ivnode must refuse
// eval.
TEST_F(Linking, WholeArrayArguments) {
    ivnode whole("a", 1, 0, 4);
    std::vector<symbol*> deps;
    EXPECT_EQ(whole.vlink(&m, &deps), sym("a"));
    EXPECT_EQ(deps, std::vector<symbol*>{sym("a")});
    ivnode scalar("s", 1, 0, 4);
    try {
        scalar.vlink(&m, &deps);
        FAIL();
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "s: cannot use scalar variable as an array");
    }
    cnode c(1, 3, 1);
    try {
        c.vlink(&m, &deps);
        FAIL();
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "array expression required");
        EXPECT_EQ(e.get_pos(), 3);
    }
    try {
        whole.eval();
        FAIL();
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "a: can't evaluate ivnode");
    }
}

// An isnode built from a number refers to a symbol by its table index: 0 resolves to the first
// symbol, while 99 lies beyond this model's table and must throw plain xerr, since such a node has
// no span.
TEST_F(Linking, NamelessReferences) {
    isnode time(0);
    link(time);
    EXPECT_EQ(time.getsym(), &m.isym(0));
    isnode bad(99);
    try {
        link(bad);
        FAIL();
    } catch (const xerr_parse&) {
        FAIL() << "engine-made reference gave a placed error";
    } catch (const xerr& e) {
        EXPECT_STREQ(e.what(), "internal symbol resolution error");
    }
}

// Linking lists the left operand's s, then a, then the index's symbols; the index is written "S"
// and still resolves to s, so lookup here ignores letter case.
TEST_F(Linking, DependenciesAndSymbolLists) {
    symbol* s = sym("s");
    symbol* a = sym("a");
    // s + a[s]: the element reference lists a before the symbols of its index.
    exptr t = op<fnode_add>(std::make_unique<isnode>("s", 0, 1), [&] {
        std::vector<exptr> v;
        v.push_back(std::make_unique<isnode>("S", 6, 1));
        return std::make_unique<ixnode>("a", 1, std::move(v), 4, 4);
    }());
    EXPECT_EQ(link(*t), (std::vector<symbol*>{s, a, s}));
    // An array referring to its own elements adds no dependency on itself.
    exptr self = elem("a", {1});
    // elem passes owner a, and its own element reference adds nothing.
    EXPECT_EQ(link(*self, a), std::vector<symbol*>{});
    // A scalar reference to the owner does count.
    isnode own("s", 0, 1);
    EXPECT_EQ(link(own, s), std::vector<symbol*>{s});
    // slink asks the right operand first.
    std::vector<symbol*> refs;
    EXPECT_FALSE(t->slink(refs));
    // slink visits the right operand a[S] first, which gives a and then s, and then the left
    // operand's s; it returns false for this tree.
    EXPECT_EQ(refs, (std::vector<symbol*>{a, s, s}));
}

// ilist must collect only named user references: time and Dt are system symbols (Dt written in
// mixed case) and isnode(8) has no name, so just x and y remain.
TEST_F(Linking, NameListLeavesOutSystemSymbolsAndNamelessReferences) {
    std::vector<exptr> args;
    exptr t = op<fnode_mul>(
        op<fnode_add>(std::make_unique<isnode>("x", 0, 1), std::make_unique<isnode>("time", 4, 4)),
        op<fnode_add>(std::make_unique<isnode>(8),
                      op<fnode_sub>(std::make_unique<isnode>("Dt", 9, 2),
                                    std::make_unique<ivnode>("y", 1, 12, 4))));
    std::vector<const inode*> names;
    t->ilist(names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0]->getname(), "x");
    EXPECT_EQ(names[1]->getname(), "y");
    EXPECT_EQ(names[1]->begin(), 12);
    // name_length is the length of the name alone (1 for y), while the node's span is 4.
    EXPECT_EQ(names[1]->name_length(), 1);
}

// An index is rounded to the nearest element (2.4 reads a[2] = 20), and each dimension is checked
// on its own: b[0, 3] has linear index 0*3 + 3 = 3 and b[-1, 4] has -3 + 4 = 1, both inside the
// six elements, yet both must give the signalling NaN.
TEST_F(Linking, Evaluation) {
    struct Case {
        const char* name;
        std::function<exptr()> tree;
        double want;  // NaN: the signalling NaN
    };
    const Case cases[] = {
        {"scalar", [] { return std::make_unique<isnode>("s", 0, 1); }, 4.5},
        {"first element", [&] { return elem("a", {1}); }, 10},
        {"last element", [&] { return elem("a", {3}); }, 30},
        {"rounded index", [&] { return elem("a", {2.4}); }, 20},
        {"past the end", [&] { return elem("a", {4}); }, qnan},
        {"below the lowest", [&] { return elem("a", {0}); }, qnan},
        {"negative", [&] { return elem("a", {-1}); }, qnan},
        {"two dimensions",
         [&] {
             return elem("b", {1, 2});
         },
         5},
        // Out of range in one dimension, although the linear index lies inside the array.
        {"column past its end",
         [&] {
             return elem("b", {0, 3});
         },
         qnan},
        {"row below zero",
         [&] {
             return elem("b", {-1, 4});
         },
         qnan},
    };
    for (const Case& c : cases) {
        exptr t = c.tree();
        link(*t);
        double got = t->eval();
        // The NaN in want is only a marker; the result is compared with snan_bits bit for bit,
        // which a comparison of doubles could not do.
        if (std::isnan(c.want))
            EXPECT_EQ(test::bits(got), snan_bits) << c.name;
        else
            EXPECT_EQ(got, c.want) << c.name;
    }
}

// fnode_index reads the model's run-data index slot named by its first argument at eval time, so
// values written after linking are seen; a letter that was never linked throws instead.
TEST_F(Linking, IndexLettersReadTheCurrentIndices) {
    fnode_index i(0, 0, 1), k(2, 2, 3);
    link(i);
    link(k);
    m.get_rdata()->index[0] = 7;
    m.get_rdata()->index[2] = -3;
    EXPECT_EQ(i.eval(), 7);
    EXPECT_EQ(k.eval(), -3);
    fnode_index loose(1, 4, 5);
    try {
        loose.eval();
        FAIL();
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "index not resolved");
    }
}

// Evaluating a reference that was never linked must throw with its name and its source span.
TEST_F(Linking, UnlinkedReferencesReportTheirName) {
    isnode x("x", 0, 1);
    try {
        x.eval();
        FAIL();
    } catch (const xerr_parse& e) {
        EXPECT_STREQ(e.what(), "x: symbol not resolved");
        EXPECT_EQ(e.get_pos(), 0);
        EXPECT_EQ(e.get_len(), 1);
    }
}

}  // namespace
}  // namespace tolvane
