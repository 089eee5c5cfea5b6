// The program's equations window end to end under a virtual X server, driven by real X events
// from xdotool: open a model, type an error into the equations, compile (the error is selected
// before its message shows), undo, find a word with the find dialog, edit and save, close, reopen.
// Modal dialogs are answered with X key events too, sent from the modal hook once the dialog has
// the keyboard. Every step waits for what it needs to see, never for a fixed time. At the end a
// screenshot of the pane is compared with the replay of its recorded drawing, and screenshots
// are saved for a person to look at.
//
//   editor_e2e <share folder> <output folder>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/application.h"
#include "app/documents/document.h"
#include "app/text/find_replace.h"
#include "app/text/text_windows.h"
#include "platform/gfx/image.h"
#include "platform/ui/window.h"
#include "tests/support/doc_windows.h"
#include "tests/support/xdo.h"

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

using tolvane::testing::check;
using tolvane::testing::failures;

using tolvane::testing::save_screen;
using tolvane::testing::wait_for;
using tolvane::testing::xdo;

// Brings window `w` to the front with the keyboard; whether it has it.
bool active(ui::WindowPane* w) { return tolvane::testing::activate(w->GetFrameWidget()); }

QString wid(ui::WindowPane* w) { return QString::number(w->GetFrameWidget()->winId()); }

// The point inside the character cell at `offset` of the pane, in its window.
QPoint at(TextEditor& te, int32_t offset) {
    text::CaretPoint c = te.Engine().GetPoint(offset);
    return te.GetWidget()->mapTo(te.GetWindow()->GetFrameWidget(),
                                 QPoint(c.where.h + 1, c.where.v + c.lineHeight / 2));
}

bool click(TextEditor& te, int32_t offset) {
    const QPoint p = at(te, offset);
    return xdo({"mousemove", "--window", wid(te.GetWindow()), QString::number(p.x()),
                QString::number(p.y()), "click", "1"});
}

QImage grab(QWidget* w) {
    const QPoint g = w->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, g.x(), g.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: editor_e2e <share folder> <output folder>\n");
        return 2;
    }
    const fs::path share = argv[1], out = argv[2];
    fs::create_directories(out);
    const fs::path work = fs::temp_directory_path() /
                          ("editor_e2e_" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(work);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    setenv("TOLVANE_SHARE_DIR", share.c_str(), 1);
    const fs::path model = work / "Predators.tvm";
    fs::copy_file(share / "Examples" / "Lotka-Volterra.tvm", model);

    TolvaneApp app(argc, argv);
    app.Initialize({model});
    TolvaneDoc* doc = TolvaneDoc::FindDocumentFor(model);
    if (doc == nullptr || doc->equations_window() == nullptr) {
        std::fprintf(stderr, "editor_e2e: the model did not open\n");
        return 1;
    }
    EquationWindow* w = tolvane::testing::equations_window(*doc);
    TextEditor* te = &w->GetTE();
    if (!active(w)) {
        std::fprintf(stderr, "editor_e2e: window not active\n");
        return 1;
    }
    const std::string original = te->GetText();

    // Modal dialogs: note what they say and what the equations had selected, then press Return.
    std::vector<std::string> messages;
    TextEditor::Selection atMessage;
    ui::SetModalHook([&](ui::WindowPane& d) {
        messages.push_back(d.FindPaneByID(1) != nullptr ? d.FindPaneByID(1)->GetDescriptor() : "");
        atMessage = te->GetSelect();
        check(active(&d), "the message does not take the keyboard");
        save_screen(out / "error-message.png");
        check(xdo({"key", "Return"}), "Return in the message");
    });

    // Type an unfinished equation at the end of the text.
    const int32_t end = te->Engine().GetTextLength();
    check(click(*te, end), "click at the end");
    check(xdo({"key", "ctrl+End"}), "ctrl+End");
    check(te->GetSelect().start == end, "the caret is not at the end");
    check(xdo({"key", "Return"}) && xdo({"type", "--delay", "30", "e = 2 *"}), "typing");
    check(te->GetText() == original + "\re = 2 *", "typing did not arrive: " + te->GetText());
    QImage typed = grab(w->GetFrameWidget());
    typed.save(QString::fromStdString((out / "typed.png").string()));

    // Compile: the error's text is selected before the message shows.
    check(xdo({"key", "ctrl+k"}), "ctrl+k");
    check(wait_for([&] { return !messages.empty() && ui::ModalDepth() == 0; }), "no error message");
    check(messages.size() == 1,
          "no error message after compiling (" + std::to_string(messages.size()) + ")");
    if (!messages.empty())
        check(messages[0].find("expect") != std::string::npos, "message: " + messages[0]);
    check(atMessage.start == static_cast<int>(original.size()) + 8,
          "the error was not selected: " + std::to_string(atMessage.start) + "+" +
              std::to_string(atMessage.length));

    // Undo the typing.
    check(xdo({"key", "ctrl+z"}), "ctrl+z");
    check(te->GetText() == original, "undo did not restore the text");

    // Find a word from the top with the find dialog (it closes when it finds).
    check(xdo({"key", "ctrl+Home"}), "ctrl+Home");
    check(xdo({"key", "ctrl+f"}), "ctrl+f");
    FindReplace* find = nullptr;
    wait_for([&] {
        return (find = dynamic_cast<FindReplace*>(ui::WindowPane::GetFrontWindow())) != nullptr;
    });
    check(find != nullptr, "no find dialog");
    if (find != nullptr && active(find)) {
        check(xdo({"type", "--delay", "30", "predator"}), "typing the find text");
        save_screen(out / "find-dialog.png");
        check(xdo({"key", "Return"}), "Return in the find dialog");
        check(wait_for([&] {
                  return dynamic_cast<FindReplace*>(ui::WindowPane::GetFrontWindow()) == nullptr;
              }),
              "the find dialog stays open");
        check(active(w), "the equations window does not take the keyboard back");
    }
    const int32_t firstPredator = static_cast<int32_t>(original.find("predator"));
    check(te->GetSelect().start == firstPredator && te->GetSelect().length == 8,
          "find did not select the word: " + std::to_string(te->GetSelect().start));
    // Find Again goes on to the next one.
    check(xdo({"key", "ctrl+j"}), "ctrl+j");
    check(
        te->GetSelect().start == static_cast<int32_t>(original.find("predator", firstPredator + 1)),
        "find again did not go on");

    // Replace the selected word by typing, then save in place.
    check(xdo({"type", "--delay", "30", "fox"}), "typing over the selection");
    check(doc->IsModified(), "the document is not modified");
    check(xdo({"key", "ctrl+s"}), "ctrl+s");
    check(wait_for([&] { return !doc->IsModified(); }), "save did not clear the modified state");
    const std::string saved = te->GetText();

    // The pane on screen against its recorded drawing (the toolkit draws the scroll bar).
    check(xdo({"mousemove", "--window", wid(w), "2", "2"}), "mouse out of the way");
    app.ProcessPendingEvents();
    te->GetWidget()->repaint();
    QCoreApplication::processEvents();
    QImage shot = grab(te->GetWidget());
    gfx::Image replay = gfx::Render(te->RecordDrawing());
    shot.save(QString::fromStdString((out / "pane.png").string()));
    grab(w->GetFrameWidget()).save(QString::fromStdString((out / "equations.png").string()));
    if (shot.width() != replay.width() || shot.height() != replay.height()) {
        check(false, "screenshot size");
    } else {
        const ui::Rect bar = te->ScrollBarRect();
        int differ = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                if (bar.contains(ui::Point{x, y})) continue;
                differ += (shot.pixel(x, y) | 0xFF000000u) != (replay.pixel(x, y) | 0xFF000000u);
            }
        check(differ == 0, std::to_string(differ) + " pixels differ from the recorded drawing");
    }

    // Close the window (and so the document), then open the file again.
    check(xdo({"key", "ctrl+w"}), "ctrl+w");
    check(wait_for([&] {
              app.ProcessNextEvent();
              return TolvaneDoc::FindDocumentFor(model) == nullptr;
          }),
          "the document did not close");
    TolvaneDoc* again = app.open_doc(model);
    check(again != nullptr && again->equations_window() != nullptr, "the model did not open again");
    if (again != nullptr && again->equations_window() != nullptr) {
        check(again->equations_window()->GetText() == saved, "the saved text did not come back");
        check(active(again->equations_window()), "the reopened window does not come to the front");
        grab(again->equations_window()->GetFrameWidget())
            .save(QString::fromStdString((out / "reopened.png").string()));
        // The notes window with its font, size and face controls.
        again->ViewNotes();
        NotesWindow* n = tolvane::testing::notes_window(*again);
        check(n != nullptr && active(n), "the notes window does not come to the front");
        if (n != nullptr) {
            check(xdo({"type", "--delay", "30", "Notes on predators and prey."}), "typing notes");
            check(n->GetText() == "Notes on predators and prey.",
                  "notes typing did not arrive: " + n->GetText());
            check(xdo({"key", "ctrl+a", "ctrl+b"}), "ctrl+a ctrl+b");
            check(n->GetTE().Engine().GetRunInfo(0).style.face == gfx::face::bold,
                  "Ctrl+B did not make the notes bold");
            grab(n->GetFrameWidget()).save(QString::fromStdString((out / "notes.png").string()));
        }
    }

    // The Equation Help window from the Help menu's command.
    app.ShowEquationHelp();
    check(app.help_window() != nullptr && active(app.help_window()), "no help window");
    save_screen(out / "help.png");

    ui::SetModalHook(nullptr);
    for (TolvaneDoc* d : std::vector<TolvaneDoc*>(TolvaneDoc::Documents()))
        d->confirm_close(SaveOption::no);
    app.AttemptQuit();
    app.ProcessNextEvent();
    std::error_code ec;
    fs::remove_all(work, ec);
    if (failures != 0) return 1;
    std::printf("1 passed, 0 failed\n");
    return 0;
}
