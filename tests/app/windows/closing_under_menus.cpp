// Windows that a command chosen from their own menu closes from inside a modal window: Define
// Sliders in the Sliders window, answered OK with no slider, closes that window; Quit in one model's
// window closes that model, then asks about the next one; Close in a model's window or in its graph
// or table window closes the model after its question. The program's own menus are opened and
// chosen as a user does, with Alt and the letters or with clicks, and each modal window is answered
// in an event step of its run, with a key or a click on a button. While the menu's event is being
// handled (the toolkit goes on using the menu, its bar and its window when the command returns), no
// window, menu bar, menu or model may go; once it is over, everything that closed is gone.
//
//   closing_under_menus <share folder>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/dialogs/commands.h"
#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "graphs/graph_install.h"
#include "graphs/output_window.h"
#include "platform/ui/window.h"
#include "tests/support/doc_windows.h"
#include "tests/support/temp_folder.h"

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

fs::path g_share;

enum class By { keys, clicks };

// How a modal window is answered: a key typed into it, or a click on one of its buttons.
struct Answer {
    Qt::Key key = Qt::Key_unknown;
    ui::PaneIDT button = 0;
};
const Answer press_return{Qt::Key_Return}, press_escape{Qt::Key_Escape};
const Answer third_button{Qt::Key_unknown, msg::ThirdButton};  // Don't Save, Revert

void settle() {
    for (int i = 0; i < 3; ++i) ui::Application::Get()->ProcessNextEvent();
}

// The entry of a menu or menu bar whose underlined letter is `letter`.
QAction* entry(const QList<QAction*>& actions, char letter) {
    for (QAction* a : actions) {
        const QString t = a->text();
        for (qsizetype i = 0; i + 1 < t.size(); ++i) {
            if (t[i] != QLatin1Char('&')) continue;
            if (t[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            if (t[i + 1].toLower() == QLatin1Char(letter)) return a;
            break;
        }
    }
    return nullptr;
}

Qt::Key letter_key(char letter) {
    return static_cast<Qt::Key>(Qt::Key_A +
                                (std::tolower(static_cast<unsigned char>(letter)) - 'a'));
}

// Opens the menu of the window's bar whose letter is `letter`, as a user does: Alt with the letter
// typed into the window, or a click on the menu's title. The menu that opened, or null.
QMenu* open_menu(ui::WindowPane& w, char letter, By by) {
    QMenuBar* bar = w.GetFrameWidget()->findChild<QMenuBar*>();
    if (bar == nullptr) return nullptr;
    if (by == By::keys) {
        QWidget* focus = w.GetFrameWidget()->focusWidget();
        QTest::keyClick(focus != nullptr ? focus : w.GetWidget(), letter_key(letter),
                        Qt::AltModifier);
    } else {
        QAction* title = entry(bar->actions(), letter);
        if (title == nullptr) return nullptr;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    }
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Chooses an item of the open menu: its letter typed, or a click on it.
void choose(QMenu& menu, QAction& item, char letter, By by) {
    if (by == By::keys)
        QTest::keyClick(&menu, letter_key(letter));
    else
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(&item).center());
}

// Delivers an answer to a modal window as the toolkit delivers a user's.
void deliver(ui::WindowPane& w, const Answer& a) {
    if (a.button != 0) {
        if (ui::Pane* b = w.FindPaneByID(a.button))
            QTest::mouseClick(b->GetWidget(), Qt::LeftButton);
        else
            ADD_FAILURE() << "\"" << w.GetDescriptor() << "\" has no button " << a.button;
        return;
    }
    QWidget* focus = w.GetFrameWidget()->focusWidget();
    QTest::keyClick(focus != nullptr ? focus : w.GetWidget(), a.key);
}

// The models of one row, copies of the shipped examples in a folder of their own.
struct Models {
    tolvane::testing::TempFolder folder;
    std::vector<TolvaneDoc*> docs;

    TolvaneDoc& open(const char* example, const char* name) {
        fs::copy_file(g_share / "Examples" / example, folder.path / name);
        TolvaneDoc* d =
            TolvaneApp::GetApp(ui::Commander::GetTopCommander()).open_doc(folder.path / name);
        if (d == nullptr) throw std::runtime_error(std::string("cannot open ") + example);
        docs.push_back(d);
        return *d;
    }
    // Types a new line at the end of the model's equations, in its equations window.
    static void change(TolvaneDoc& d) {
        EquationWindow* e = tolvane::testing::equations_window(d);
        e->Select();
        ui::Commander::SwitchTarget(&e->GetTE());
        QWidget* te = e->GetTE().GetWidget();
        QTest::keyClick(te, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(te, Qt::Key_Return);
        QTest::keyClicks(te, "z = 1");
    }
    // Runs the model: its graph window, in front.
    static OutputWindow& run(TolvaneDoc& d) {
        d.ObeyCommand(cmd::Run, nullptr);
        std::vector<OutputWindow*> graphs = d.graph_windows();
        if (graphs.empty()) throw std::runtime_error("no graph window");
        graphs.front()->Select();
        return *graphs.front();
    }
    std::string file(const char* name) const {
        std::ifstream f(folder.path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

struct Row {
    const char* name;
    // Opens the models; the window whose menu is used, in front.
    std::function<ui::WindowPane*(Models&)> setup;
    char menu, item;                    // their letters
    std::vector<Answer> answers;        // to the modal windows, in turn
    std::vector<std::string> modals;    // each modal window's title and its pane-1 text
    int models_left;                    // of the row's models (the window whose menu was used
                                        // goes in every row)
    std::function<void(Models&)> also;  // further checks, or null
};

std::string modal_text(ui::WindowPane& w) {
    std::string s = w.GetDescriptor();
    if (ui::Pane* p = w.FindPaneByID(1); p != nullptr && !p->GetDescriptor().empty())
        s += ": " + p->GetDescriptor();
    return s;
}

// A model's Sliders window, without sliders, in front; its equations changed since the compile
// that showed it when `changed`.
ui::WindowPane* sliders_in_front(Models& m, bool changed) {
    TolvaneDoc& d = m.open("Lotka-Volterra.tvm", "lv.tvm");
    d.ObeyCommand(cmd::Sliders, nullptr);
    if (changed) Models::change(d);
    SliderBar* s = tolvane::testing::sliders_window(d);
    if (s == nullptr) throw std::runtime_error("no Sliders window");
    s->Select();
    return s;
}

// Two changed models; the first one's equations window in front.
ui::WindowPane* two_changed(Models& m) {
    TolvaneDoc& first = m.open("Lotka-Volterra.tvm", "first.tvm");
    TolvaneDoc& second = m.open("Logistic Growth.tvm", "second.tvm");
    Models::change(second);
    Models::change(first);
    return first.equations_window();
}

const char* const save_first =
    "Tolvane: Save changes to \xD2"
    "first.tvm\xD3?";
const char* const save_second =
    "Tolvane: Save changes to \xD2"
    "second.tvm\xD3?";
const char* const define_sliders = "Define Sliders";
const char* const recompile =
    "Tolvane: The equations have changed since they were last compiled. Compile them now?";

const Row rows[] = {
    // Model > Define Sliders, OK with no slider: the Sliders window closes.
    {"SlidersDefineSlidersOk",
     [](Models& m) { return sliders_in_front(m, false); },
     'm',
     'f',
     {press_return},
     {define_sliders},
     1,
     nullptr},
    // The same after a change, answering Revert to the question about compiling first.
    {"SlidersDefineSlidersRevertOk",
     [](Models& m) { return sliders_in_front(m, true); },
     'm',
     'f',
     {third_button, press_return},
     {recompile, define_sliders},
     1,
     nullptr},
    // File > Quit in the first of two changed models: the first closes, then the second is asked.
    {"EquationsQuitDontSaveDontSave",
     two_changed,
     'f',
     'q',
     {third_button, third_button},
     {save_first, save_second},
     0,
     nullptr},
    {"EquationsQuitDontSaveSave",
     two_changed,
     'f',
     'q',
     {third_button, press_return},
     {save_first, save_second},
     0,
     [](Models& m) {
         EXPECT_EQ(m.file("first.tvm").find("z = 1"), std::string::npos);
         EXPECT_NE(m.file("second.tvm").find("z = 1"), std::string::npos);
     }},
    {"EquationsQuitDontSaveCancel",
     two_changed,
     'f',
     'q',
     {third_button, press_escape},
     {save_first, save_second},
     1,
     nullptr},
    // File > Quit in the graph window of a model with runs, then a changed one.
    {"GraphQuitOkDontSave",
     [](Models& m) -> ui::WindowPane* {
         TolvaneDoc& first = m.open("Lotka-Volterra.tvm", "first.tvm");
         TolvaneDoc& second = m.open("Logistic Growth.tvm", "second.tvm");
         Models::change(second);
         OutputWindow& g = Models::run(first);
         first.SetModified(false);
         return &g;
     },
     'f',
     'q',
     {press_return, third_button},
     {"Tolvane: All runs will be discarded.  Close \xD2"
      "first.tvm\xD3 anyway?",
      save_second},
     0,
     nullptr},
    // File > Close in a table, the model's only window: the model closes after its question.
    {"TableCloseOk",
     [](Models& m) -> ui::WindowPane* {
         TolvaneDoc& d = m.open("Lotka-Volterra.tvm", "lv.tvm");
         OutputWindow& g = Models::run(d);
         g.press_graph_button(gb_table, 0);
         d.SetModified(false);
         d.equations_window()->AttemptClose();
         g.Select();
         return &g;
     },
     'f',
     'c',
     {press_return},
     {"Tolvane: All runs will be discarded.  Close \xD2lv.tvm\xD3 anyway?"},
     0,
     nullptr},
    // File > Close in a changed model's equations.
    {"EquationsCloseDontSave",
     [](Models& m) -> ui::WindowPane* {
         TolvaneDoc& d = m.open("Lotka-Volterra.tvm", "lv.tvm");
         Models::change(d);
         return d.equations_window();
     },
     'f',
     'c',
     {third_button},
     {"Tolvane: Save changes to \xD2lv.tvm\xD3?"},
     0,
     nullptr},
};

class ClosingUnderMenus : public ::testing::TestWithParam<std::tuple<size_t, By>> {};

TEST_P(ClosingUnderMenus, TheMenusWindowStandsUntilItsEventIsOverThenWhatClosedIsGone) {
    const Row& row = rows[std::get<0>(GetParam())];
    const By by = std::get<1>(GetParam());
    Models models;
    ui::WindowPane* window = nullptr;
    try {
        window = row.setup(models);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    ASSERT_NE(window, nullptr);
    settle();
    ASSERT_TRUE(window->IsWindowActive());

    // The row's models and every window of them, watched.
    std::vector<std::unique_ptr<ui::CommanderWatch>> watches;
    std::vector<std::pair<size_t, QPointer<QWidget>>> frames;  // a model's, its window's
    for (size_t i = 0; i < models.docs.size(); ++i) {
        watches.push_back(std::make_unique<ui::CommanderWatch>(models.docs[i]));
        for (ui::WindowPane* w : ui::WindowPane::AllWindows())
            if (w->GetSuperCommander() == models.docs[i])
                frames.emplace_back(i, w->GetFrameWidget());
    }
    // What must stand while the menu's event is being handled: the window (with its menu bar and
    // menus) and its model.
    bool handling = false;
    std::vector<std::string> gone_under_event;
    QPointer<QWidget> frame = window->GetFrameWidget();
    QObject::connect(frame, &QObject::destroyed, [&handling, &gone_under_event] {
        if (handling) gone_under_event.push_back("the window");
    });
    ui::CommanderWatch model_of_window(window->GetSuperCommander());

    std::deque<Answer> answers(row.answers.begin(), row.answers.end());
    std::vector<std::string> modals;
    ui::SetModalHook([&](ui::WindowPane& w) {
        modals.push_back(modal_text(w));
        Answer a = press_escape;
        if (answers.empty())
            ADD_FAILURE() << "an unexpected modal window: " << modals.back();
        else
            a = answers.front(), answers.pop_front();
        // Answered in an event step of the modal run, as a user answers it.
        QTimer::singleShot(0, w.GetFrameWidget(), [&w, a] { deliver(w, a); });
    });

    QMenu* menu = open_menu(*window, row.menu, by);
    ASSERT_NE(menu, nullptr);
    QAction* item = entry(menu->actions(), row.item);
    ASSERT_NE(item, nullptr);
    QObject::connect(menu, &QObject::destroyed, [&handling, &gone_under_event] {
        if (handling) gone_under_event.push_back("its menu");
    });
    // Runs when the command has returned into the menu, before the toolkit goes on.
    bool returned = false, model_stood = false;
    QObject::connect(item, &QAction::triggered, [&] {
        returned = true;
        model_stood = model_of_window.get() != nullptr;
    });
    handling = true;
    choose(*menu, *item, row.item, by);
    handling = false;
    ui::SetModalHook(nullptr);

    EXPECT_TRUE(gone_under_event.empty()) << "gone while the menu's event was being handled: "
                                          << ::testing::PrintToString(gone_under_event);
    EXPECT_TRUE(returned) << "the menu did not see its command return";
    EXPECT_TRUE(model_stood) << "the window's model went under the menu's event";
    EXPECT_EQ(modals, row.modals);
    EXPECT_TRUE(answers.empty());

    // Once the event is over, what closed is gone, and nothing else.
    settle();
    for (ui::WindowPane* w : ui::WindowPane::AllWindows())
        EXPECT_FALSE(w->IsClosing()) << "\"" << w->GetDescriptor() << "\" closed but stays";
    EXPECT_TRUE(frame.isNull()) << "the window stays";
    int left = 0;
    for (auto& watch : watches) left += watch->get() != nullptr ? 1 : 0;
    EXPECT_EQ(left, row.models_left);
    for (const auto& [model, f] : frames) {
        if (watches[model]->get() == nullptr) {
            EXPECT_TRUE(f.isNull()) << "a window of a closed model stays";
        }
    }
    if (row.also) row.also(models);

    for (TolvaneDoc* d : std::vector<TolvaneDoc*>(TolvaneDoc::Documents())) {
        d->SetModified(false);
        d->confirm_close(SaveOption::no);
    }
    settle();
}

INSTANTIATE_TEST_SUITE_P(Rows, ClosingUnderMenus,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(rows)),
                                            ::testing::Values(By::keys, By::clicks)),
                         [](const ::testing::TestParamInfo<ClosingUnderMenus::ParamType>& info) {
                             return std::string(rows[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == By::keys ? "_ByKeys" : "_ByClicks");
                         });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: closing_under_menus <share folder>\n");
        return 2;
    }
    g_share = argv[1];
    tolvane::testing::TempFolder home;
    setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path / "cache").c_str(), 1);
    setenv("TOLVANE_SHARE_DIR", g_share.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        TolvaneApp app(argc, argv);
        app.set_graph_host(&install_graph_windows());
        app.Initialize({});
        // The untitled model made at start-up goes first.
        for (TolvaneDoc* d : std::vector<TolvaneDoc*>(TolvaneDoc::Documents()))
            d->confirm_close(SaveOption::no);
        settle();
        result = RUN_ALL_TESTS();
    }
    return result;
}
