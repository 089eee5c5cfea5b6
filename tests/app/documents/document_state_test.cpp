/*
 * Tests that a document's analysis records follow their parameters by name across recompiles:
 * sliders, multiple-run settings, curve fit, optimization, boundary values and sensitivity.
 * Records dropped by a rename go with the parameter. The records and the file state's graph window
 * entries must also survive a save and reopen. Documents are opened from model files written into
 * a temporary folder, and each test ends with close_all.
 */
#include "app/documents/document.h"

#include "app/text/text_windows.h"
#include "tests/app/doc_fixture.h"
#include "results/saved_state.h"

using namespace tolvane;
using namespace tolvane::doc_testing;

namespace {

// Replaces the equations text through LoadStorage; the tests then call compile_model to compile
// it.
void set_text(TolvaneDoc& d, const std::string& text) {
    TWStorage s;
    s.setText(text);
    d.equations_window()->LoadStorage(s);
}

// Every record set on a document.
void set_records(TolvaneDoc& d) {
    // Needs a compiled model: k and x are looked up by name for the indices each record below
    // stores.
    const model& m = *d.get_model();
    const int k = m.find("k"), x = m.find("x");
    d.set_sliders({SliderInfo(k, 2)}, true);
    d.set_mrparm(MRunParm{k, 4, 1, 8, true}, true);
    d.set_mrmode(MRunMode::mean);
    CurveFitInfo f;
    f.parms = {OptParm(k, 0, 5)};
    f.fitvar = x;
    d.set_curve_fit(f);
    OptimizeInfo o;
    o.parms = {OptParm(k, -1, 1)};
    o.objective = "x*x";
    d.set_optimize(o);
    BVPInfo b;
    b.conds = {{x, 2, 0.5}};
    b.parms = {OptParm(k, 0, 10)};
    d.set_boundary_value(b);
    d.set_sensitivity(SensitivityInfo{{k}});
}

TEST(DocumentState, RecordsSurviveARecompileByName) {
    TempFolder t;
    TolvaneDoc* d = open_text(kDecay, t.path);
    ASSERT_TRUE(d->compile_model(false));
    set_records(*d);
    // k's value becomes 3, so the recompile must carry parameter values as well as records.
    d->set_parm(*d->find_parm("k"), 3, false);
    const CurveFitInfo fit = d->get_curve_fit();

    // The same text again (a forced compile): everything comes back.
    ASSERT_TRUE(d->compile_model(false));
    EXPECT_EQ(d->find_parm("k")->value(), 3);
    EXPECT_EQ(d->get_sliders().size(), 1u);
    EXPECT_EQ(d->get_curve_fit(), fit);
    EXPECT_EQ(d->get_optimize().objective, "x*x");
    EXPECT_EQ(d->get_boundary_value().conds.size(), 1u);
    EXPECT_EQ(d->get_sensitivity().parms.size(), 1u);
    EXPECT_EQ(d->get_mrmode(), MRunMode::mean);
    ASSERT_TRUE(d->get_cur_mrparm());

    // A new symbol before k moves its index; the records follow the name.
    set_text(*d,
             "METHOD RK4\rSTOPTIME = 10\rDT = 0.1\rfirst = 1\rd/dt(x) = -k*x\rINIT x = 1\rk = 2\r");
    ASSERT_TRUE(d->compile_model(false));
    const int k = d->get_model()->find("k");
    EXPECT_EQ(d->get_sliders().at(0).get_parm(), k);
    EXPECT_EQ(d->get_curve_fit().parms.at(0).get_parm(), k);
    EXPECT_EQ(d->get_curve_fit().fitvar, d->get_model()->find("x"));
    EXPECT_EQ(d->get_sensitivity().parms, std::vector<int>{k});
    EXPECT_EQ(*d->get_cur_mrparm(), k);

    // k renamed: its value and every record of it go.
    set_text(*d, "METHOD RK4\rd/dt(x) = -kk*x\rINIT x = 1\rkk = 2\r");
    ASSERT_TRUE(d->compile_model(false));
    // kk takes the value written in the text, 2, while fitvar still finds x, whose name did not
    // change.
    EXPECT_EQ(d->find_parm("kk")->value(), 2);
    EXPECT_TRUE(d->get_sliders().empty());
    EXPECT_TRUE(d->get_curve_fit().parms.empty());
    EXPECT_EQ(d->get_curve_fit().fitvar, d->get_model()->find("x"));
    EXPECT_TRUE(d->get_optimize().parms.empty());
    EXPECT_TRUE(d->get_sensitivity().parms.empty());
    EXPECT_FALSE(d->get_cur_mrparm());
    close_all();
}

TEST(DocumentState, RecordsAndGraphEntriesTravelWithTheFile) {
    TempFolder t;
    FileAnswers files;
    // A file whose state holds a graph window, as an older release or the graph windows write it.
    ModelState ms;
    ms.imethod = "euler";
    GraphWindowState g;
    g.bounds = Rect{40, 50, 300, 500};
    g.locked = true;
    g.overlay = false;
    g.windows = {capture_stream(0, [](State::OutStream& s) { s.writeBool(8, true); })};
    ms.graph_list = {g};
    ModelFile f;
    f.equations.setText(kDecay);
    f.window(DocWindow::equations).open = true;
    // The encoded state carries the euler method and one graph window entry whose inner stream
    // holds a single bool.
    f.state = encode_model_state(ms);
    struct None : StoredDatasets {
        void save(State::OutStream&) const override {}
        void load(State::InStream&) override {}
    } none;
    files::replace_file(t.path / "graphs.tvm", write_model_file(f, none));

    // The state has graph windows, so the document compiles when it opens.
    TolvaneDoc* d = new TolvaneDoc(ui::Commander::GetTopCommander(),
                                   tolvane::testing::window_hosts(), t.path / "graphs.tvm");
    ASSERT_NE(d->get_model(), nullptr);
    // The method stored as "euler" comes back as its index in model::iml.
    EXPECT_EQ(d->get_model()->get_imethod(), model::iml.find("euler"));
    set_records(*d);
    // FileAnswers makes Save As answer with saved.tvm, so AskSaveAs writes there without a dialog.
    files.save = (t.path / "saved.tvm").string();
    ASSERT_TRUE(d->AskSaveAs());
    close_all();

    // Reopened from the saved copy, k is looked up again because the model is new.
    d = new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts(),
                       t.path / "saved.tvm");
    ASSERT_NE(d->get_model(), nullptr);
    const int k = d->get_model()->find("k");
    EXPECT_EQ(d->get_sliders().size(), 1u);
    EXPECT_EQ(d->get_optimize().parms.at(0), OptParm(k, -1, 1));
    EXPECT_EQ(d->get_boundary_value().conds.at(0).target, 0.5);
    MRunParm s;
    ASSERT_TRUE(d->get_mrparm(k, s));
    EXPECT_TRUE(s.geometric);
    // The graph entry is written back as it came.
    ModelFile back;
    None ds;
    // Reads the saved file directly to check that the graph entry's bounds, lock flag and inner
    // stream are written back unchanged.
    read_model_file(slurp(t.path / "saved.tvm"), back, ds);
    const ModelState again = decode_model_state(back.state);
    ASSERT_EQ(again.graph_list.size(), 1u);
    EXPECT_EQ(again.graph_list[0].bounds, g.bounds);
    EXPECT_EQ(again.graph_list[0].locked, true);
    StoredStreamReader w(again.graph_list[0].windows.at(0));
    EXPECT_TRUE(w.in().readBool(8, false));
    close_all();
}

}  // namespace
