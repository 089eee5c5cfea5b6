// The reactions dialog driven through the modal hook: its rows and initial values as written, the
// reading of the reaction fields with their messages, adding, changing and removing reactions,
// initial values, the display flags, and the document's commands around it.
#include "app/documents/chem_rxns.h"

#include <gtest/gtest.h>

#include "app/documents/document.h"
#include "storage/model_file.h"
#include "app/text/text_objects.h"
#include "app/text/text_windows.h"
#include "engine/xerr.h"
#include "tests/app/dialog_fixtures.h"
#include "tests/app/editor_fixture.h"
#include "tests/support/layout_checks.h"
#include "tests/support/pane_frames.h"
#include "tests/support/doc_windows.h"

using namespace tolvane;
using tolvane::testing::ModalScript;

namespace {

// Calls each item of an ItemListBox pane to get its display text, in row order; the pane must be
// an ItemListBox.
std::vector<std::string> rows(ChemRxns& d, ui::PaneIDT list) {
    auto* l = dynamic_cast<ItemListBox*>(d.FindPaneByID(list));
    std::vector<std::string> out;
    for (int i = 0; i < l->count_items(); ++i) out.push_back((*l->get_item(i))());
    return out;
}

ItemListBox& list(ChemRxns& d, ui::PaneIDT id) {
    return *dynamic_cast<ItemListBox*>(d.FindPaneByID(id));
}
std::string text(ChemRxns& d, ui::PaneIDT id) { return d.FindPaneByID(id)->GetDescriptor(); }
bool enabled(ChemRxns& d, ui::PaneIDT id) { return d.FindPaneByID(id)->IsEnabled(); }
void type(ChemRxns& d, ui::PaneIDT id, const std::string& s) {
    d.FindPaneByID(id)->SetDescriptor(s);
}
void click(ChemRxns& d, ui::PaneIDT id) { ModalScript::click(d, id); }
// Clicks 5 pixels in at the vertical middle of the row with a count of 2; with a row height of 18,
// row 1 is hit at y = 18 + 9 = 27.
void double_click_row(ChemRxns& d, ui::PaneIDT id, int row) {
    ItemListBox& l = list(d, id);
    const int32_t h = l.GetRowHeight();
    l.ClickSelf(ui::MouseDown{ui::Point{5, row * h + h / 2}, 0, 2});
}

// Two reactions with a gap in their numbers, and some initial values.
struct Reactions {
    chemrxn::gen gen;
    std::uint8_t flags = crf_all;
    // B gets no initial value here, yet the dialog lists it as INIT B = 0 because reaction 1 uses
    // it. A newly added reaction is numbered 4, not 2 filling the gap.
    Reactions() {
        gen.add(chemrxn::rxn(1, "A + B", "C", 2.0f, 0.5f));
        gen.add(chemrxn::rxn(3, "C", "2 D", 1.0f, 1e-7f));
        gen.set_init("A", 0.1f);
        gen.set_init("C", 1e-7f);
        gen.set_init("D", 123456789.0f);
    }
    // Opens the dialog modally on gen and flags, selecting reaction number `select` (0 selects
    // none), and calls drive from the modal hook. The script exists only during this call, so its
    // errors are copied out before it ends, and a pointer stored through script is valid only
    // while the dialog is open.
    int32_t run(int select, const std::function<void(ChemRxns&)>& drive,
                ModalScript** script = nullptr) {
        ModalScript s([&](ui::WindowPane& w) { drive(dynamic_cast<ChemRxns&>(w)); });
        if (script != nullptr) *script = &s;
        const int32_t r = ChemRxns::DoModal(ui::Commander::GetTopCommander(), gen, flags, select);
        errors = s.errors;
        return r;
    }
    // Messages the script caught during the last run; each run replaces them.
    std::vector<ModalScript::Error> errors;
};

// Where every pane of the reactions dialog stands, so that rearranging the code that builds it
// moves none of them; the layout passes the checks of any good layout too.
const std::vector<tolvane::testing::PaneFrame> kChemRxnsFrames = {
    {0, 0, 0, 604, 491},     {0, 20, 14, 196, 18},    {0, 262, 14, 196, 18},
    {1, 20, 34, 196, 26},    {0, 216, 38, 46, 18},    {2, 262, 34, 196, 26},
    {0, 20, 76, 24, 18},     {3, 46, 72, 170, 26},    {0, 262, 76, 24, 18},
    {4, 288, 72, 170, 26},   {5, 488, 33, 96, 28},    {6, 488, 67, 96, 28},
    {7, 488, 101, 96, 28},   {0, 20, 141, 340, 18},   {8, 20, 161, 340, 170},
    {-1, 344, 161, 16, 170}, {0, 376, 141, 208, 18},  {9, 376, 161, 208, 136},
    {-1, 568, 161, 16, 136}, {0, 376, 309, 48, 18},   {10, 426, 305, 158, 26},
    {0, 20, 343, 564, 84},   {11, 34, 369, 250, 22},  {12, 306, 369, 250, 22},
    {13, 34, 395, 250, 22},  {14, 306, 395, 250, 22}, {901, 382, 447, 96, 28},
    {16, 488, 447, 96, 28},
};

// Exactly one modal window is expected: drive runs once and Cancel ends it.
TEST(ChemRxns, EveryPaneStandsWhereItDid) {
    Reactions r;
    int seen = 0;
    r.run(0, [&](ChemRxns& d) {
        ++seen;
        // Every pane's ID and frame must match the table above exactly, and the dialog must pass
        // the general layout checks.
        tolvane::testing::expect_pane_frames(d, kChemRxnsFrames);
        tolvane::testing::expect_good_layout(d);
        click(d, msg::Cancel);
    });
    EXPECT_EQ(seen, 1);
}

TEST(ChemRxns, RowsAndInitialValuesAsWritten) {
    Reactions r;
    const int32_t result = r.run(3, [](ChemRxns& d) {
        EXPECT_EQ(d.GetDescriptor(), "Reactions");
        // Rows show number, left side, <-->, right side, with the written spaces dropped: "A + B"
        // shows as A+B and "2 D" as 2D.
        EXPECT_EQ(rows(d, ChemRxns::list_reactions),
                  (std::vector<std::string>{"1: A+B <--> C", "3: C <--> 2D"}));
        // One INIT row for each substance of the reactions, in name order here, with six
        // significant digits: 123456789 becomes 1.23457e+08.
        EXPECT_EQ(rows(d, ChemRxns::list_inits),
                  (std::vector<std::string>{"INIT A = 0.1", "INIT B = 0", "INIT C = 1e-07",
                                            "INIT D = 1.23457e+08"}));
        // Reaction 3 is selected and shown in the fields.
        EXPECT_EQ(list(d, ChemRxns::list_reactions).get_select(), 1);
        EXPECT_EQ(text(d, ChemRxns::field_left), "C");
        EXPECT_EQ(text(d, ChemRxns::field_right), "2D");
        EXPECT_EQ(text(d, ChemRxns::field_kf), "1");
        EXPECT_EQ(text(d, ChemRxns::field_kr), "1e-7");  // the fields' own number form
        EXPECT_TRUE(enabled(d, ChemRxns::button_remove));
        EXPECT_TRUE(enabled(d, ChemRxns::button_modify));
        // Nothing changed yet: OK is off, Modify is the default.
        EXPECT_FALSE(enabled(d, ChemRxns::button_ok));
        EXPECT_EQ(d.GetDefaultButtonID(), ChemRxns::button_modify);
        // The check boxes show the flags.
        for (ui::PaneIDT id :
             {ChemRxns::box_rate, ChemRxns::box_kf_kr, ChemRxns::box_init, ChemRxns::box_diff})
            EXPECT_EQ(dynamic_cast<ui::Control*>(d.FindPaneByID(id))->GetValue(), 1) << id;
        // Selecting nothing empties the fields; Add becomes the default.
        list(d, ChemRxns::list_reactions).UnselectAll();
        EXPECT_EQ(text(d, ChemRxns::field_left), "");
        EXPECT_EQ(text(d, ChemRxns::field_kf), "");
        EXPECT_FALSE(enabled(d, ChemRxns::button_remove));
        EXPECT_EQ(d.GetDefaultButtonID(), ChemRxns::button_add);
        click(d, msg::Cancel);
    });
    EXPECT_EQ(result, msg::Cancel);
    // Without a reaction to select, none is.
    r.run(0, [](ChemRxns& d) {
        EXPECT_EQ(list(d, ChemRxns::list_reactions).get_select(), -1);
        EXPECT_FALSE(enabled(d, ChemRxns::button_remove));
        EXPECT_EQ(d.GetDefaultButtonID(), ChemRxns::button_add);
    });
}

TEST(ChemRxns, TheFieldsMakeAReactionOrAreRefusedOnTheirField) {
    // The parser's own message and place for a side that is not reaction notation.
    std::string parseMessage;
    int parseAt = -1;
    // Takes the message and position from the parser itself for the same bad side the table uses,
    // so the expected text and selection start are not written out by hand.
    try {
        chemrxn::parse("A + + B");
    } catch (const xerr_parse& e) {
        parseMessage = e.what();
        parseAt = e.get_pos();
    }
    ASSERT_FALSE(parseMessage.empty());
    struct Row {
        const char* name;
        std::string left, right, kf, kr;
        std::string error;  // empty: added
        // The field that must become the target when the add is refused; 0 when it succeeds.
        ui::PaneIDT errorField;
        // Checked only on success: the rate constants stored for reaction 4.
        float wantKf, wantKr;
    } table[] = {
        {"empty rate constants read as 1", "X", "Y", "", "", "", 0, 1.0f, 1.0f},
        {"blank rate constants read as 1", "X", "Y", "  ", " ", "", 0, 1.0f, 1.0f},
        {"expressions", "X + Y", "2 Z", "2*3", "1/4", "", 0, 6.0f, 0.25f},
        {"kf too large for a float", "X", "Y", "1e39", "", ChemRxns::too_large, ChemRxns::field_kf,
         0, 0},
        {"kr too large for a float", "X", "Y", "1", "-1e39", ChemRxns::too_large,
         ChemRxns::field_kr, 0, 0},
        {"kf not finite", "X", "Y", "1/0", "", "value is not finite", ChemRxns::field_kf, 0, 0},
        {"a left side that is not reaction notation", "A + + B", "C", "", "", parseMessage,
         ChemRxns::field_left, 0, 0},
        {"a right side that is not reaction notation", "C", "A + + B", "", "", parseMessage,
         ChemRxns::field_right, 0, 0},
    };
    // Each row gets a fresh Reactions, so the list has 2 rows before the add and a new reaction is
    // number 4. For example, "2*3" and "1/4" evaluate to 6 and 0.25, while 1e39 is past the
    // largest float (about 3.4e38) and gets too_large.
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        Reactions r;
        int selStart = -1;
        r.run(0, [&](ChemRxns& d) {
            type(d, ChemRxns::field_left, row.left);
            type(d, ChemRxns::field_right, row.right);
            type(d, ChemRxns::field_kf, row.kf);
            type(d, ChemRxns::field_kr, row.kr);
            EXPECT_EQ(d.GetDefaultButtonID(), ChemRxns::button_add);
            click(d, ChemRxns::button_add);
            if (!row.error.empty()) {
                // Refused: the field at fault is selected, nothing added, the fields kept.
                auto* f = dynamic_cast<ui::EditField*>(d.FindPaneByID(row.errorField));
                EXPECT_TRUE(f->IsTarget());
                // Kept for after the dialog: on a parse error, the selection start must equal the
                // parser's position.
                selStart = f->GetSelectionStart();
                EXPECT_EQ(rows(d, ChemRxns::list_reactions).size(), 2u);
                EXPECT_EQ(text(d, ChemRxns::field_left), row.left);
                EXPECT_FALSE(enabled(d, ChemRxns::button_ok));
            } else {
                // Builds the row from the parser's own rendering of each side, so the check does
                // not depend on how spaces are dropped.
                EXPECT_EQ(rows(d, ChemRxns::list_reactions).back(),
                          "4: " + chemrxn::parse(row.left)->text() + " <--> " +
                              chemrxn::parse(row.right)->text());
                // A successful add clears the fields, enables OK and makes it the default.
                EXPECT_EQ(text(d, ChemRxns::field_left), "");
                EXPECT_TRUE(enabled(d, ChemRxns::button_ok));
                EXPECT_EQ(d.GetDefaultButtonID(), ChemRxns::button_ok);
            }
            // Reaction 4 is still in gen after this Cancel, as checked below, so Add writes to the
            // generator at once.
            click(d, msg::Cancel);
        });
        if (row.error.empty()) {
            EXPECT_TRUE(r.errors.empty());
            ASSERT_TRUE(r.gen.exists(4));
            EXPECT_EQ(r.gen.find(4).getKf(), row.wantKf);
            EXPECT_EQ(r.gen.find(4).getKr(), row.wantKr);
        } else {
            // Each refused add reports exactly one message through the script.
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_EQ(r.errors[0].text, row.error);
            EXPECT_FALSE(r.gen.exists(4));
            if (row.error == parseMessage) {
                EXPECT_EQ(selStart, parseAt);
            }
        }
    }
}

TEST(ChemRxns, AddingModifyingAndRemovingFollowTheSubstances) {
    Reactions r;
    r.run(0, [](ChemRxns& d) {
        // A reaction with a new substance adds its INIT row.
        type(d, ChemRxns::field_left, "D");
        type(d, ChemRxns::field_right, "E");
        click(d, ChemRxns::button_add);
        EXPECT_EQ(rows(d, ChemRxns::list_inits).back(), "INIT E = 0");
        // Modify: the row and the generator take the new reaction under the same number.
        list(d, ChemRxns::list_reactions).set_select(0);
        EXPECT_EQ(text(d, ChemRxns::field_kf), "2");
        EXPECT_EQ(text(d, ChemRxns::field_kr), "0.5");
        type(d, ChemRxns::field_right, "F");
        EXPECT_EQ(d.GetDefaultButtonID(), ChemRxns::button_modify);  // typing goes to the reaction
        click(d, ChemRxns::button_modify);
        EXPECT_EQ(rows(d, ChemRxns::list_reactions).front(), "1: A+B <--> F");
        // Modify clears the selection afterwards.
        EXPECT_EQ(list(d, ChemRxns::list_reactions).get_select(), -1);
        // C is still in reaction 3; F is new.
        EXPECT_EQ(rows(d, ChemRxns::list_inits),
                  (std::vector<std::string>{"INIT A = 0.1", "INIT B = 0", "INIT C = 1e-07",
                                            "INIT D = 1.23457e+08", "INIT E = 0", "INIT F = 0"}));
        // Removing the last reaction of a substance removes its row; a double-click removes too.
        list(d, ChemRxns::list_reactions).set_select(0);
        click(d, ChemRxns::button_remove);
        EXPECT_EQ(rows(d, ChemRxns::list_reactions),
                  (std::vector<std::string>{"3: C <--> 2D", "4: D <--> E"}));
        // Removing reaction 1 drops A, B and F, which no other reaction uses; C stays for reaction
        // 3, and D and E stay for reaction 4.
        EXPECT_EQ(
            rows(d, ChemRxns::list_inits),
            (std::vector<std::string>{"INIT C = 1e-07", "INIT D = 1.23457e+08", "INIT E = 0"}));
        // Row 1 is now reaction 4 (D to E); the double-click removes it, and E's row goes with it.
        double_click_row(d, ChemRxns::list_reactions, 1);
        EXPECT_EQ(rows(d, ChemRxns::list_reactions), (std::vector<std::string>{"3: C <--> 2D"}));
        EXPECT_EQ(rows(d, ChemRxns::list_inits),
                  (std::vector<std::string>{"INIT C = 1e-07", "INIT D = 1.23457e+08"}));
        click(d, ChemRxns::button_ok);
    });
    EXPECT_TRUE(r.errors.empty());
    EXPECT_FALSE(r.gen.exists(1));
    EXPECT_TRUE(r.gen.exists(3));
    EXPECT_FALSE(r.gen.exists(4));
    // After OK the generator keeps only reaction 3, and C's initial value is unchanged.
    EXPECT_EQ(r.gen.get_init("C"), 1e-7f);
}

TEST(ChemRxns, InitialValuesTakeFiniteNumbersOnly) {
    Reactions r;
    r.run(0, [](ChemRxns& d) {
        // The init field stays disabled until an INIT row is selected.
        EXPECT_FALSE(enabled(d, ChemRxns::field_init));
        list(d, ChemRxns::list_inits).set_select(3);  // D
        EXPECT_TRUE(enabled(d, ChemRxns::field_init));
        // The field uses its own number form, 1.23457e+8, where the row writes e+08.
        EXPECT_EQ(text(d, ChemRxns::field_init), "1.23457e+8");
        EXPECT_FALSE(enabled(d, ChemRxns::button_ok));  // showing the value changed nothing
        type(d, ChemRxns::field_init, "2.5");
        // Typing takes effect without a button: the row changes as soon as the field text does.
        EXPECT_EQ(rows(d, ChemRxns::list_inits)[3], "INIT D = 2.5");
        EXPECT_TRUE(enabled(d, ChemRxns::button_ok));
        EXPECT_EQ(d.GetDefaultButtonID(), ChemRxns::button_ok);
        // Not numbers, or not finite as floats: ignored while typing.
        for (const char* s : {"2.", "1e39", "abc", ""}) type(d, ChemRxns::field_init, s);
        // Of the four texts, only "2." reads as a number, giving 2. 1e39 overflows a float, and
        // "abc" and the empty text are not numbers, so each is ignored and 2 stays.
        EXPECT_EQ(rows(d, ChemRxns::list_inits)[3], "INIT D = 2");
        list(d, ChemRxns::list_inits).UnselectAll();
        EXPECT_FALSE(enabled(d, ChemRxns::field_init));
        EXPECT_EQ(text(d, ChemRxns::field_init), "");
        click(d, ChemRxns::button_ok);
    });
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.gen.get_init("D"), 2.0f);
}

TEST(ChemRxns, DisplayFlagsChangeOnlyOnOk) {
    Reactions r;
    // Clicks the rate and diff boxes once each, clearing two flags; any change to the boxes
    // enables OK.
    auto untick = [](ChemRxns& d) {
        for (ui::PaneIDT id : {ChemRxns::box_rate, ChemRxns::box_diff})
            dynamic_cast<ui::Control*>(d.FindPaneByID(id))->SimulateHotSpotClick(10);
        EXPECT_TRUE(enabled(d, ChemRxns::button_ok));
    };
    r.run(0, [&](ChemRxns& d) {
        untick(d);
        click(d, msg::Cancel);
    });
    EXPECT_EQ(r.flags, crf_all);
    // Only OK writes the boxes back: after Cancel the flags are still crf_all, and after OK they
    // are what the check expects, crf_kf_kr | crf_init.
    EXPECT_EQ(r.run(0,
                    [&](ChemRxns& d) {
                        untick(d);
                        click(d, ChemRxns::button_ok);
                    }),
              msg::OK);
    EXPECT_EQ(r.flags, crf_kf_kr | crf_init);
}

// ---- The document's commands

struct DocWithReactions {
    // A new document whose equations text holds reaction object 1 (A to B) at offset 6, the space
    // on the second line. Modified is cleared so the tests can see whether the command sets it.
    TolvaneDoc* doc;
    DocWithReactions() {
        TolvaneDoc::set_template("");
        doc = new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts());
        TWStorage s;
        s.setText("x = 1\r \ry = 2");
        s.addObject(6, TWStorage::type_crxn, tolvane::testing::RxnRecord(1, "A", "B"));
        doc->equations_window()->LoadStorage(s);
        doc->SetModified(false);
    }
    // Clears modified and closes with SaveOption::no, then flushes closed documents and deferred
    // deletions so nothing outlives the test.
    ~DocWithReactions() {
        doc->SetModified(false);
        doc->confirm_close(SaveOption::no);
        TolvaneDoc::FlushClosed();
        ui::Application::Get()->FlushDeletions();
    }
    std::string equations() const { return doc->current_equations().getEquations(nullptr); }
};

TEST(ChemRxns, TheDocumentWritesTheReactionsBackOnOkOnly) {
    DocWithReactions d;
    // The command is routed from the equations editor as target, where cmd::Reactions must be
    // enabled.
    ui::Commander::SwitchTarget(&tolvane::testing::equations_window(*d.doc)->GetTE());
    EXPECT_TRUE(ui::Commander::ProcessCommandStatus(cmd::Reactions).enabled);
    const std::string before = d.equations();
    // Cancel after adding a reaction: text, flags and the modified state stay.
    {
        ModalScript s([](ui::WindowPane& w) {
            auto& c = dynamic_cast<ChemRxns&>(w);
            EXPECT_EQ(rows(c, ChemRxns::list_reactions), (std::vector<std::string>{"1: A <--> B"}));
            type(c, ChemRxns::field_left, "B");
            type(c, ChemRxns::field_right, "C");
            click(c, ChemRxns::button_add);
            // Unticks box_rate as well, so the Cancel case changes both a reaction and a flag.
            dynamic_cast<ui::Control*>(c.FindPaneByID(ChemRxns::box_rate))
                ->SimulateHotSpotClick(10);
            click(c, msg::Cancel);
        });
        ui::Commander::ProcessCommand(cmd::Reactions);
    }
    // Cancel leaves the document's text untouched, even though Add changed the dialog's generator.
    EXPECT_EQ(d.equations(), before);
    EXPECT_EQ(d.doc->get_crf(), crf_all);
    EXPECT_FALSE(d.doc->IsModified());
    // OK: the new reaction goes into the text after the first, and the flags change.
    {
        ModalScript s([](ui::WindowPane& w) {
            auto& c = dynamic_cast<ChemRxns&>(w);
            type(c, ChemRxns::field_left, "B");
            type(c, ChemRxns::field_right, "C");
            type(c, ChemRxns::field_kf, "3");
            click(c, ChemRxns::button_add);
            dynamic_cast<ui::Control*>(c.FindPaneByID(ChemRxns::box_rate))
                ->SimulateHotSpotClick(10);
            click(c, ChemRxns::button_ok);
        });
        ui::Commander::ProcessCommand(cmd::Reactions);
    }
    EXPECT_TRUE(d.doc->IsModified());
    EXPECT_EQ(d.doc->get_crf(), crf_all & ~crf_rate);
    const std::string after = d.equations();
    // The added reaction is number 2, one past the existing reaction 1; its kf of 3 and the
    // equation for C appear in the text.
    EXPECT_NE(after.find("K2f = 3"), std::string::npos) << after;
    EXPECT_NE(after.find("d/dt(C) = +RXN2"), std::string::npos) << after;
    // The text before the reaction object, "x = 1\r", is unchanged.
    EXPECT_EQ(after.substr(0, 6), "x = 1\r");
    // The window's editor holds both reaction objects, registered.
    TextEditor& te = tolvane::testing::equations_window(*d.doc)->GetTE();
    EXPECT_TRUE(te.get_gen().exists(1));
    EXPECT_TRUE(te.get_gen().exists(2));
}

TEST(ChemRxns, ADoubleClickOnAReactionOpensTheDialogOnIt) {
    DocWithReactions d;
    TWStorage s;
    // The text is now two spaces, each holding a reaction object, at offsets 0 and 1.
    s.setText("  ");
    s.addObject(0, TWStorage::type_crxn, tolvane::testing::RxnRecord(1, "A", "B"));
    s.addObject(1, TWStorage::type_crxn, tolvane::testing::RxnRecord(2, "B", "C"));
    d.doc->equations_window()->LoadStorage(s);
    int selected = -2;
    {
        ModalScript script([&](ui::WindowPane& w) {
            auto& c = dynamic_cast<ChemRxns&>(w);
            selected = list(c, ChemRxns::list_reactions).get_select();
            EXPECT_EQ(text(c, ChemRxns::field_left), "B");
            click(c, msg::Cancel);
        });
        // With n = 2, the test expects the dialog to open on reaction 2 (B to C), list row 1, with
        // its left side in the field.
        int n = 2;
        tolvane::testing::equations_window(*d.doc)->ListenToMessage(editor_msg::DoubleClick, &n);
    }
    EXPECT_EQ(selected, 1);
}

}  // namespace
