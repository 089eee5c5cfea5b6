/*
 * Tests write_graph_state and read_graph_state, which store a graph window's state as numbered
 * items in a tag stream. Host compiles a small model and adds a one-dimensional dataset "#obs" and
 * a two-dimensional one "#grid", so y variables can name symbols and datasets. stream_of wraps a
 * writer in sub-stream 0, and read_into reads that sub-stream back into a GraphState under a given
 * context. The tests cover a full round trip, the order items are written in, when the normal zoom
 * stack (item 36) is written, the rule for reading each item, parameter plots, and a read that
 * stops partway through.
 */
#include "results/graph_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "tests/support/state_host.h"

namespace tolvane {
namespace {

using testing::TestStateHost;

// Statements are separated by carriage returns. They give the symbols x, k, r and y and the array
// A, which the tests look up by name.
const char* const kModel =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 10\rDT = 0.02\r"
    "d/dt(x) = -k*x\rINIT x = 1\rk = 2\rr = 0.5\ry = x*r\rA[1..3] = i*k\r";

// ds1 and ds2 keep the ids of the two datasets. Both come from the same 3 x 3 matrix with m[r][c]
// = r + c. The one-dimensional one takes x from column 0 and y from column 1.
struct Host : TestStateHost {
    int ds1 = -1, ds2 = -1;
    Host() {
        compile(kModel);
        matrix<float> m(3, 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = static_cast<float>(r + c);
        ds1 = dsm.add("#obs");
        dsm.import1D(ds1, m, 0, 1);
        ds2 = dsm.add("#grid");
        dsm.import2D(ds2, m);
    }
};

// The bytes of a root stream whose sub-stream 0 `write` fills.
std::string stream_of(const std::function<void(State::OutStream&)>& write) {
    std::ostringstream os;
    State::OutStream root(os);
    {
        // The sub-stream is closed inside its own block, before the root, so its bytes are
        // complete in the root.
        State::OutStream sub(root, 0);
        write(sub);
        sub.close();
    }
    root.close();
    return os.str();
}

// Reads sub-stream 0 of the bytes into g.
void read_into(const std::string& bytes, const Host& h, const GraphStateContext& ctx,
               GraphState& g) {
    std::istringstream is(bytes);
    State::InStream root(is);
    State::InStream sub(root, 0);
    read_graph_state(sub, h, ctx, g);
}

// The state a new graph window starts from: lines, the normal stack empty, the others holding
// the automatic view.
GraphState fresh() {
    // The tests treat a default-constructed ZoomScale as the automatic linear view.
    GraphState g;
    for (int v = zv_fft; v < zv_count; ++v)
        g.zoom[static_cast<std::size_t>(v)].assign(1, ZoomScale{});
    return g;
}

// Only axis 0, the x axis, is set. The other axes keep their automatic defaults.
ZoomScale fixed(double min, double max, int ndiv, bool log = false) {
    ZoomScale z;
    z.axis[0] = ZoomScale::Axis{min, max, ndiv, log};
    return z;
}

// Fields 0 to 2 hold min, max and divisions for axis 0, and field 9 holds its log flag. The
// damaged-axes row below uses fields 3 to 5 for the left y axis and field 11 for the log flag of
// axis 2.
void write_entry(State::OutStream& stack, int i, double min, double max, int ndiv, bool log) {
    State::OutStream e(stack, i);
    e.writeDouble(0, min);
    e.writeDouble(1, max);
    e.writeInt(2, ndiv);
    e.writeBool(9, log);
    e.close();
}

// One y variable record {0 name, 1 kind (when given), 2 visible, 3 right}.
void write_var(State::OutStream& list, int i, const std::string& name, int kind = -1,
               bool right = false) {
    // Field 2, the visible flag, is never written. A kind of -1 leaves out field 1.
    State::OutStream v(list, i);
    v.writeString(0, name);
    if (kind != -1) v.writeInt(1, kind);
    v.writeBool(3, right);
    v.close();
}

TEST(GraphState, EverythingRoundTrips) {
    Host h;
    GraphState g = fresh();
    g.flags = gf_color | gf_markers | gf_grid | gf_varbuttons | gf_readout | gf_trigger | gf_lock |
              gf_overlay;
    g.readout_x = 2.5f;
    g.readout_y = -0.125f;
    g.pobj[0] = GraphState::Place{true, 0.9f, 0.1f};
    g.pobj[1] = GraphState::Place{false, -0.2f, 1.3f};
    g.xvar = h.sym("y");
    // A dataset is named by the bitwise complement of its id, ~ds1, which keeps it apart from
    // symbol indexes.
    g.yvars = {{VarID(h.sym("x"), vc_value), false, true, false},
               {VarID(~h.ds1, vc_value), false, false, true},
               {VarID(h.sym("A"), vc_value), false, true, true}};
    // nullopt stands for the default label. An empty string is a custom label that happens to be
    // empty.
    g.labels = {std::string("time (days)"), std::nullopt, std::string("")};
    g.zoom[zv_normal] = {fixed(0, 10, 5), fixed(1, 1000, 3, true)};
    g.zoom[zv_fft] = {fixed(0, 0.5, 4)};
    g.zoom[zv_nullclines] = {};
    g.zoom[zv_trigger] = {ZoomScale{}, fixed(-1, 1, 2)};
    g.view = fixed(2, 4, 2);
    g.view.axis[2] = ZoomScale::Axis{0.01, 100, 4, true};
    // The first member is false, so this is not a parameter plot. The second is true, a trigger
    // variable exists, so gf_trigger survives the read.
    const GraphStateContext ctx{false, true};
    const std::string bytes =
        stream_of([&](State::OutStream& s) { write_graph_state(s, h, g, ctx); });

    // back starts from fresh(), so its nullcline stack after the read is fresh's one entry, not
    // the empty stack that was written.
    GraphState back = fresh();
    read_into(bytes, h, ctx, back);
    // Lock and overlay belong to the document's entry, not to the window's state.
    EXPECT_EQ(back.flags, g.flags & ~(gf_lock | gf_overlay));
    EXPECT_EQ(back.readout_x, g.readout_x);
    EXPECT_EQ(back.readout_y, g.readout_y);
    EXPECT_EQ(back.pobj, g.pobj);
    EXPECT_EQ(back.xvar, g.xvar);
    ASSERT_EQ(back.yvars.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.yvars[i].var, g.yvars[i].var) << i;
        EXPECT_EQ(back.yvars[i].visible, g.yvars[i].visible) << i;
        EXPECT_EQ(back.yvars[i].right, g.yvars[i].right) << i;
    }
    EXPECT_EQ(back.labels, g.labels);
    EXPECT_EQ(back.view, g.view);
    for (int v = 0; v < zv_count; ++v) {
        // The nullcline stack was empty: written as an empty list, which leaves the reader's.
        const std::vector<ZoomScale> want =
            v == zv_nullclines ? fresh().zoom[zv_nullclines] : g.zoom[static_cast<std::size_t>(v)];
        EXPECT_EQ(back.zoom[static_cast<std::size_t>(v)], want) << v;
    }
    // Writing what was read gives the same bytes again.
    back.flags |= gf_lock | gf_overlay;
    back.zoom[zv_nullclines].clear();
    EXPECT_EQ(stream_of([&](State::OutStream& s) { write_graph_state(s, h, back, ctx); }), bytes);
}

TEST(GraphState, ItemsAreWrittenInTheTablesOrder) {
    Host h;
    GraphState g = fresh();
    g.zoom[zv_normal] = {fixed(0, 1, 2)};
    const std::string bytes =
        stream_of([&](State::OutStream& s) { write_graph_state(s, h, g, GraphStateContext{}); });
    std::istringstream is(bytes);
    State::InStream root(is);
    State::InStream sub(root, 0);
    // The table of contents lists each item's id and position. Sorting by position recovers the
    // order in which the items were written.
    std::vector<TagStream::In::TOCEntry> toc = sub.toc();
    std::sort(toc.begin(), toc.end(),
              [](const auto& a, const auto& b) { return a.position < b.position; });
    std::vector<int> order;
    for (const auto& e : toc) order.push_back(e.id);
    // The FFT, nullcline and trigger stacks hold only the automatic linear view: not written.
    const std::vector<int> want = {3,  4, 24, 2,  39, 30, 32, 5, 6, 7,  10, 33, 34,
                                   35, 8, 9,  20, 21, 22, 23, 0, 1, 17, 18, 19, 36};
    EXPECT_EQ(order, want);
}

// Item 36 holds the normal stack with the view on top. It is left out only when the stack is empty
// and the view is the automatic linear one.
TEST(GraphState, OnlyTheAutomaticLinearViewWritesNoStack) {
    Host h;
    struct Row {
        const char* name;
        std::vector<ZoomScale> normal;  // the normal stack below the view on screen
        ZoomScale view;
        bool written;
    };
    // This view is automatic on every axis but logarithmic on axis 1, and that alone is enough for
    // item 36 to be written.
    ZoomScale log_auto;
    log_auto.axis[1].log = true;
    const Row rows[] = {
        {"automatic linear view alone", {}, ZoomScale{}, false},
        {"automatic logarithmic view", {}, log_auto, true},
        {"a zoom below the view", {fixed(0, 1, 2)}, ZoomScale{}, true},
        {"a fixed view", {}, fixed(0, 1, 2), true},
    };
    for (const Row& r : rows) {
        GraphState g = fresh();
        g.zoom[zv_normal] = r.normal;
        g.view = r.view;
        const std::string bytes = stream_of(
            [&](State::OutStream& s) { write_graph_state(s, h, g, GraphStateContext{}); });
        std::istringstream is(bytes);
        State::InStream root(is);
        State::InStream sub(root, 0);
        EXPECT_EQ(sub.has(36), r.written) << r.name;
    }
}

// Each row writes only a few items. The rest stay absent, so the check also shows what the
// prepared window keeps.
TEST(GraphState, ReadingFollowsTheRulesOfEachItem) {
    Host h;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        GraphStateContext ctx;
        std::function<void(State::OutStream&)> write;
        std::function<void(const GraphState&)> check;
    };
    const Row rows[] = {
        {"lines and markers both off turn lines on",
         {},
         [](State::OutStream& s) {
             // Items 32 and 5 carry the lines and markers flags. With both false, the reader turns
             // lines on.
             s.writeBool(32, false);
             s.writeBool(5, false);
         },
         [](const GraphState& g) { EXPECT_EQ(g.flags & (gf_lines | gf_markers), gf_lines); }},
        {"markers alone stay alone",
         {},
         [](State::OutStream& s) {
             s.writeBool(32, false);
             s.writeBool(5, true);
         },
         [](const GraphState& g) { EXPECT_EQ(g.flags & (gf_lines | gf_markers), gf_markers); }},
        {"trigger ignored and cleared without a trigger variable",
         {false, false},
         [](State::OutStream& s) { s.writeBool(30, true); },
         [](const GraphState& g) { EXPECT_FALSE(g.flags & gf_trigger); }},
        {"trigger kept with a trigger variable",
         {false, true},
         [](State::OutStream& s) { s.writeBool(30, true); },
         [](const GraphState& g) { EXPECT_TRUE(g.flags & gf_trigger); }},
        {"a parameter plot has no FFT view",
         {true, true},
         [](State::OutStream& s) {
             // Item 2 is the FFT flag. In a parameter plot, both it and the trigger are cleared,
             // even when a trigger variable exists.
             s.writeBool(2, true);
             s.writeBool(30, true);
         },
         [](const GraphState& g) { EXPECT_FALSE(g.flags & (gf_fft | gf_trigger)); }},
        {"an unresolved y variable is dropped, the others keep their order",
         {},
         [](State::OutStream& s) {
             // Item 1 is the y variable list. "gone" and "#gone" resolve to nothing and are
             // dropped. "X" finds the symbol x.
             State::OutStream l(s, 1);
             write_var(l, 0, "y", -1, true);
             write_var(l, 1, "gone");
             write_var(l, 2, "#obs");
             write_var(l, 3, "#gone");
             write_var(l, 4, "X");
             l.close();
         },
         [&h](const GraphState& g) {
             ASSERT_EQ(g.yvars.size(), 3u);
             EXPECT_EQ(g.yvars[0].var, VarID(h.sym("y"), vc_value));
             EXPECT_TRUE(g.yvars[0].right);
             EXPECT_EQ(g.yvars[1].var, VarID(~h.ds1, vc_value));
             EXPECT_EQ(g.yvars[2].var, VarID(h.sym("x"), vc_value));  // any case
         }},
        {"a derived kind is dropped outside parameter plots",
         {},
         [](State::OutStream& s) {
             State::OutStream l(s, 1);
             // vc_max is a derived kind. It survives only when the context's first member marks a
             // parameter plot.
             write_var(l, 0, "x", vc_max);
             write_var(l, 1, "y");
             l.close();
         },
         [&h](const GraphState& g) {
             ASSERT_EQ(g.yvars.size(), 1u);
             EXPECT_EQ(g.yvars[0].var, VarID(h.sym("y"), vc_value));
         }},
        {"a derived kind is kept in a parameter plot",
         {true, false},
         [](State::OutStream& s) {
             State::OutStream l(s, 1);
             write_var(l, 0, "x", vc_max);
             l.close();
         },
         [&h](const GraphState& g) {
             ASSERT_EQ(g.yvars.size(), 1u);
             EXPECT_EQ(g.yvars[0].var, VarID(h.sym("x"), vc_max));
         }},
        {"empty slots and two-dimensional datasets are dropped",
         {},
         [](State::OutStream& s) {
             State::OutStream l(s, 1);
             {
                 // A record with kind -1 and no name is an empty slot and produces no y variable.
                 State::OutStream e(l, 0);
                 e.writeInt(1, -1);
                 e.close();
             }
             write_var(l, 1, "#grid");
             l.close();
         },
         [](const GraphState& g) { EXPECT_TRUE(g.yvars.empty()); }},
        {"a state without x plots against TIME",
         {},
         [](State::OutStream&) {},
         [](const GraphState& g) { EXPECT_EQ(g.xvar, model::TIME); }},
        {"an unresolved or array x plots against TIME",
         {},
         [](State::OutStream& s) {
             State::OutStream x(s, 0);
             // A is an array, so it cannot be the x variable, and the reader uses TIME instead.
             x.writeString(0, "A");
             x.close();
         },
         [](const GraphState& g) { EXPECT_EQ(g.xvar, model::TIME); }},
        {"an element-index x",
         {},
         [](State::OutStream& s) {
             State::OutStream x(s, 0);
             // A kind of -1 with no name reads as xvar -1, the element index.
             x.writeInt(1, -1);
             x.close();
         },
         [](const GraphState& g) { EXPECT_EQ(g.xvar, -1); }},
        {"a variable x",
         {},
         [](State::OutStream& s) {
             State::OutStream x(s, 0);
             x.writeString(0, "y");
             x.close();
         },
         [&h](const GraphState& g) { EXPECT_EQ(g.xvar, h.sym("y")); }},
        {"a custom label, and the default where the record is absent",
         {},
         [](State::OutStream& s) {
             // Item 18 holds the labels by axis. Field 0 holds false instead of a text, which
             // gives the default label. The 300-character text is cut to 255. Field 2 is absent,
             // so that label stays at the default.
             State::OutStream l(s, 18);
             l.writeBool(0, false);
             l.writeString(1, std::string(300, 'q'));
             l.close();
         },
         [](const GraphState& g) {
             EXPECT_FALSE(g.labels[0]);
             EXPECT_EQ(g.labels[1], std::string(255, 'q'));
             EXPECT_FALSE(g.labels[2]);
         }},
        {"a zoom entry with divisions 50 keeps 20",
         {},
         [](State::OutStream& s) {
             // A single entry in item 36 becomes the view and leaves the normal stack empty. Its
             // 50 divisions are cut to 20.
             State::OutStream z(s, 36);
             write_entry(z, 0, 0, 10, 50, false);
             z.close();
         },
         [](const GraphState& g) { EXPECT_EQ(g.view, fixed(0, 10, 20)); }},
        {"bad zoom axes become automatic, the rest of the entry stays",
         {},
         [nan](State::OutStream& s) {
             // Entries 0 to 3 end up below the view, and the last entry becomes the view. Each bad
             // axis resets to automatic, but entry 1 keeps its log flag and becomes the
             // logarithmic automatic view.
             State::OutStream z(s, 36);
             write_entry(z, 0, 5, 5, 4, false);     // min = max
             write_entry(z, 1, 0, 10, 4, true);     // log from 0
             write_entry(z, 2, nan, 10, 4, false);  // not finite
             write_entry(z, 3, 10, 1, -3, false);   // negative divisions
             {
                 State::OutStream e(z, 4);
                 e.writeDouble(0, 6);
                 e.writeDouble(1, 2);
                 e.writeInt(2, 2);  // x: max < min
                 e.writeDouble(3, 1);
                 e.writeDouble(4, 2);
                 e.writeInt(5, 3);  // left y: fine
                 e.writeBool(11, true);
                 e.close();
             }
             z.close();
         },
         [](const GraphState& g) {
             ZoomScale log_auto;
             log_auto.axis[0].log = true;
             const std::vector<ZoomScale> below = {ZoomScale{}, log_auto, ZoomScale{}, ZoomScale{}};
             EXPECT_EQ(g.zoom[zv_normal], below);
             ZoomScale top;
             top.axis[1] = ZoomScale::Axis{1, 2, 3, false};
             top.axis[2].log = true;
             EXPECT_EQ(g.view, top);
         }},
        {"an empty stack record leaves the stack",
         {},
         [](State::OutStream& s) {
             // Item 37 is the FFT stack. An empty record leaves that stack as it was before the
             // read.
             State::OutStream z(s, 37);
             z.close();
         },
         [](const GraphState& g) { EXPECT_EQ(g.zoom[zv_fft], fresh().zoom[zv_fft]); }},
        {"the FFT stack's top becomes the view in FFT mode",
         {},
         [](State::OutStream& s) {
             // In FFT mode, the last entry of item 37 becomes the view and the entries before it
             // form the FFT stack.
             s.writeBool(2, true);
             State::OutStream z(s, 37);
             write_entry(z, 0, 0, 1, 2, false);
             write_entry(z, 1, 0, 0.5, 5, false);
             z.close();
         },
         [](const GraphState& g) {
             EXPECT_EQ(g.view, fixed(0, 0.5, 5));
             EXPECT_EQ(g.zoom[zv_fft], std::vector<ZoomScale>{fixed(0, 1, 2)});
             // The view on screen went onto the normal stack, which the state did not name.
             EXPECT_EQ(g.zoom[zv_normal], std::vector<ZoomScale>{fixed(3, 4, 1)});
         }},
        {"older scale records: a usable one is fixed with at most 20 divisions",
         {},
         [](State::OutStream& s) {
             // Items 11 and 12 are older per-axis scale records with divisions, min and max in
             // fields 0 to 2. The x record is usable, and its 30 divisions become 20. The y record
             // has min equal to max, so y stays automatic.
             State::OutStream x(s, 11);
             x.writeInt(0, 30);
             x.writeDouble(1, 0);
             x.writeDouble(2, 10);
             x.close();
             State::OutStream y(s, 12);
             y.writeInt(0, 4);
             y.writeDouble(1, 0);
             y.writeDouble(2, 0);
             y.close();
         },
         [](const GraphState& g) {
             EXPECT_EQ(g.view.axis[0], (ZoomScale::Axis{0, 10, 20, false}));
             EXPECT_EQ(g.view.axis[1], ZoomScale::Axis{});
         }},
        {"a readout that is not a number keeps its place; plot objects stay near the window",
         {},
         [](State::OutStream& s) {
             // Items 33 and 34 are the readout position, and items 20 and 21 are plot object 0's
             // place. The check expects 2.0 for the huge fx and the earlier 0.25 for the infinite
             // fy.
             s.writeFloat(33, std::numeric_limits<float>::quiet_NaN());
             s.writeFloat(34, 7.5f);
             s.writeFloat(20, 1e30f);
             s.writeFloat(21, -std::numeric_limits<float>::infinity());
         },
         [](const GraphState& g) {
             EXPECT_EQ(g.readout_x, 1.5f);
             EXPECT_EQ(g.readout_y, 7.5f);
             EXPECT_EQ(g.pobj[0].fx, 2.0f);
             EXPECT_EQ(g.pobj[0].fy, 0.25f);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GraphState g = fresh();
        // A window with a view of its own and some readout, to see what absent items keep.
        g.view = fixed(3, 4, 1);
        g.readout_x = 1.5f;
        g.pobj[0].fy = 0.25f;
        read_into(stream_of(r.write), h, r.ctx, g);
        r.check(g);
    }
}

// In a parameter plot, the stored x variable "y" is ignored and the window's own x, k, stays.
TEST(GraphState, AParameterPlotKeepsItsX) {
    Host h;
    GraphState g = fresh();
    g.xvar = h.sym("k");
    const std::string bytes = stream_of([&](State::OutStream& s) {
        State::OutStream x(s, 0);
        x.writeString(0, "y");
        x.close();
    });
    read_into(bytes, h, GraphStateContext{true, false}, g);
    EXPECT_EQ(g.xvar, h.sym("k"));
    // And writes none.
    const std::string out = stream_of([&](State::OutStream& s) {
        write_graph_state(s, h, g, GraphStateContext{true, false});
    });
    std::istringstream is(out);
    State::InStream root(is);
    State::InStream sub(root, 0);
    EXPECT_FALSE(sub.has(0));
}

// Item 6, the grid flag, comes before item 33 in the table order. It is applied before the
// wrong-typed readout makes the read throw.
TEST(GraphState, ADamagedItemKeepsWhatWasReadBeforeIt) {
    Host h;
    GraphState g = fresh();
    const std::string bytes = stream_of([](State::OutStream& s) {
        s.writeBool(6, true);
        s.writeInt(33, 4);  // the readout's x as an int: the wrong type
    });
    EXPECT_THROW(read_into(bytes, h, GraphStateContext{}, g), std::runtime_error);
    EXPECT_TRUE(g.flags & gf_grid);
}

}  // namespace
}  // namespace tolvane
