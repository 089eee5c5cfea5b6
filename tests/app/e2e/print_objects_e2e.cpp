// Printing, pictures and reactions end to end under a virtual X server, driven by real X events
// from xdotool: run a model and print its graph to a PDF file; open the notes from the Model
// menu, type, insert a PNG picture through the real file dialog, preview and print the notes;
// open the reactions dialog from the Model menu, write a reaction and add it; double-click the
// reaction object in the equations to open the dialog on it. Menu items are chosen by their
// letters (Alt and the menu's, then the item's). Every step waits for what it needs to see, never
// for a fixed time. The PDF pages are rendered back with pdftoppm and checked; every screenshot and
// page is saved for a person to look at.
//
//   print_objects_e2e <share folder> <output folder>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/application.h"
#include "app/documents/chem_rxns.h"
#include "app/documents/document.h"
#include "app/printing/print_preview.h"
#include "app/text/text_objects.h"
#include "app/text/text_windows.h"
#include "platform/gfx/picture_io.h"
#include "platform/ui/window.h"
#include "graphs/graph_install.h"
#include "graphs/output_window.h"
#include "tests/support/doc_windows.h"
#include "tests/support/xdo.h"

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

using tolvane::testing::check;
using tolvane::testing::failures;
fs::path out;

using tolvane::testing::wait_for;
using tolvane::testing::xdo;

// Brings window `w` to the front with the keyboard; whether it has it.
bool active(ui::WindowPane* w) { return tolvane::testing::activate(w->GetFrameWidget()); }

bool click_at(QPoint global, int clicks = 1) {
    return xdo({"mousemove", QString::number(global.x()), QString::number(global.y()), "click",
                "--repeat", QString::number(clicks), "--delay", "80", "1"});
}

// A file dialog titled `title` is answered with `path` as soon as it shows and has been given the
// keyboard, from outside the program (the dialog runs its own event loop meanwhile). The focus is
// asked for again after a pause that doubles from 5 ms up to a quarter of a second.
void answer_file_dialog(const QString& title, const fs::path& path) {
    const QString script =
        QStringLiteral(
            "id=$(timeout 20 xdotool search --sync --onlyvisible --name '^%1$' | head -1) && "
            "timeout 20 sh -c 'p=5; until [ \"$(xdotool getwindowfocus)\" = \"$1\" ]; do "
            "xdotool windowfocus \"$1\"; sleep 0.$(printf %03d $p); "
            "p=$((p < 125 ? 2 * p : 250)); done' "
            "- \"$id\" && "
            "xdotool key End shift+Home && xdotool type --delay 10 '%2' && xdotool key Return")
            .arg(title, QString::fromStdString(path.string()));
    QProcess::startDetached(QStringLiteral("sh"), {"-c", script});
}

void save_screen(const std::string& name) { tolvane::testing::save_screen(out / (name + ".png")); }

void save_window(ui::WindowPane* w, const std::string& name) {
    QWidget* f = w->GetFrameWidget();
    f->repaint();  // drawn and on the screen before the picture is read back
    const QPoint g = f->mapToGlobal(QPoint(0, 0));
    QGuiApplication::primaryScreen()
        ->grabWindow(0, g.x(), g.y(), f->width(), f->height())
        .save(QString::fromStdString((out / (name + ".png")).string()));
}

// Chooses a menu item of window `w` as a user does from the keyboard: the window brought to the
// front, Alt with the menu's letter, then the item's letter once the menu shows. False when the menu does not open or the item does
// not take its letter (missing or disabled).
bool choose(ui::WindowPane* w, char menu, char item) {
    if (!active(w)) return false;
    if (!xdo({"key", QStringLiteral("alt+%1").arg(menu)}) ||
        !wait_for([] { return QApplication::activePopupWidget() != nullptr; }))
        return false;
    if (!xdo({"key", QString(QLatin1Char(item))})) return false;
    if (QApplication::activePopupWidget() == nullptr) return true;
    xdo({"key", "Escape"});
    return false;
}

// A pane's centre on the screen.
QPoint centre(ui::Pane* p) { return p->GetWidget()->mapToGlobal(p->GetWidget()->rect().center()); }

// Page 1 of a PDF file rendered at 60 dpi (pdftoppm); a null image when it fails.
QImage render_pdf(const fs::path& pdf, const std::string& name) {
    const fs::path png = out / name;
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {"-r", "60", "-png", "-singlefile", QString::fromStdString(pdf.string()),
             QString::fromStdString(png.string())});
    p.waitForFinished(20000);
    return QImage(QString::fromStdString(png.string() + ".png"))
        .convertToFormat(QImage::Format_RGB32);
}

int pdf_pages(const fs::path& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf.string())});
    p.waitForFinished(20000);
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

// Pixels of a page that match, inside and outside a rectangle (page pixels at 60 dpi).
struct Count {
    int inside = 0, outside = 0;
};
Count count(const QImage& page, const QRect& inside, const std::function<bool(QRgb)>& match) {
    Count c;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (match(page.pixel(x, y))) (inside.contains(x, y) ? c.inside : c.outside)++;
    return c;
}

bool dark(QRgb p) { return qGray(p) < 128; }
bool red(QRgb p) { return qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: print_objects_e2e <share folder> <output folder>\n");
        return 2;
    }
    const fs::path share = argv[1];
    out = argv[2];
    fs::create_directories(out);
    const fs::path work =
        fs::temp_directory_path() /
        ("print_objects_e2e_" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(work);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    setenv("TOLVANE_SHARE_DIR", share.c_str(), 1);
    const fs::path model = work / "Predators.tvm";
    fs::copy_file(share / "Examples" / "Lotka-Volterra.tvm", model);

    // The picture to insert: a red card with a blue band, 160 x 100 pixels.
    const fs::path picture = work / "card.png";
    {
        QImage q(160, 100, QImage::Format_RGB32);
        q.fill(qRgb(220, 30, 30));
        for (int y = 40; y < 60; ++y)
            for (int x = 0; x < 160; ++x) q.setPixel(x, y, qRgb(30, 60, 200));
        q.save(QString::fromStdString(picture.string()), "PNG");
    }

    TolvaneApp app(argc, argv);
    app.set_graph_host(&install_graph_windows());
    app.Initialize({model});
    TolvaneDoc* doc = TolvaneDoc::FindDocumentFor(model);
    if (doc == nullptr || doc->equations_window() == nullptr) {
        std::fprintf(stderr, "print_objects_e2e: the model did not open\n");
        return 1;
    }
    EquationWindow* eqw = tolvane::testing::equations_window(*doc);
    if (!active(eqw)) {
        std::fprintf(stderr, "print_objects_e2e: window not active\n");
        return 1;
    }

    // Modal windows of our own are driven from here, one script after another.
    std::vector<std::function<void(ui::WindowPane&)>> scripts;
    std::vector<std::string> unexpected;
    ui::SetModalHook([&](ui::WindowPane& w) {
        check(active(&w), "a dialog does not take the keyboard");
        if (scripts.empty()) {
            unexpected.push_back(w.GetDescriptor() + ": " +
                                 (w.FindPaneByID(1) ? w.FindPaneByID(1)->GetDescriptor() : ""));
            save_screen("unexpected-" + std::to_string(unexpected.size()));
            xdo({"key", "Escape"});
            if (!w.IsClosing()) xdo({"key", "Return"});
            return;
        }
        auto script = std::move(scripts.front());
        scripts.erase(scripts.begin());
        script(w);
    });

    // ---- The graph: run the model, print the graph to a PDF file.
    check(xdo({"key", "ctrl+r"}), "ctrl+r");
    check(wait_for([&] { return !doc->graph_windows().empty(); }), "no graph window after Run");
    if (!doc->graph_windows().empty()) {
        check(active(doc->graph_windows().front()), "the graph window does not come to the front");
        doc->graph_windows().front()->GetFrameWidget()->repaint();
    }
    save_screen("graph");
    const fs::path graphPdf = work / "graph.pdf";
    answer_file_dialog(QStringLiteral("Print to PDF"), graphPdf);
    check(xdo({"key", "ctrl+p"}), "ctrl+p on the graph");
    check(wait_for([&] { return fs::exists(graphPdf) && fs::file_size(graphPdf) > 0; }),
          "the graph was not printed");
    // The file is complete once poppler reads it.
    check(wait_for([&] { return pdf_pages(graphPdf) > 0; }) && pdf_pages(graphPdf) == 1,
          "the graph's PDF does not have 1 page");
    {
        // Letter at 60 dpi: 510 x 660; the default margins (1, 1, 6.5, 4 inches) put the graph in
        // x 60..450, y 60..300.
        const QImage page = render_pdf(graphPdf, "graph-page");
        const Count c = count(page, QRect(58, 58, 394, 244), dark);
        check(c.inside > 300 && c.outside == 0, "the graph page: " + std::to_string(c.inside) +
                                                    " dark pixels inside, " +
                                                    std::to_string(c.outside) + " outside");
    }

    // ---- The notes: opened from the Model menu, typed, a picture inserted through the file dialog.
    check(choose(eqw, 'm', 'n'), "Model > Notes");
    check(wait_for([&] { return doc->notes_window() != nullptr; }), "no notes window");
    NotesWindow* notes = tolvane::testing::notes_window(*doc);
    if (notes != nullptr && active(notes)) {
        check(xdo({"type", "--delay", "20", "Predators and prey, with a picture:"}),
              "typing the notes");
        check(xdo({"key", "Return"}), "Return");
        answer_file_dialog(QStringLiteral("Insert Picture"), picture);
        check(choose(notes, 'e', 'i'), "Edit > Insert Picture...");
        check(wait_for([&] { return notes->GetTE().Engine().FindNextObject(-1) != nullptr; }),
              "no picture inserted");
        check(xdo({"key", "Return"}) && xdo({"type", "--delay", "20", "The end."}),
              "typing after the picture");
        if (text::EmbeddedObject* o = notes->GetTE().Engine().FindNextObject(-1)) {
            std::optional<gfx::Picture> p = gfx::DecodePicture(o->data());
            check(p && p->frame() == (gfx::Rect{0, 0, 100, 160}),
                  "the inserted picture is not the image");
            check(o->size() == (gfx::Point{164, 102}), "the picture object's size");
        }
        save_window(notes, "notes");

        // The preview, from the File menu: looked at, then closed with its Close button.
        scripts.push_back([&](ui::WindowPane& w) {
            auto* p = dynamic_cast<PrintPreview*>(&w);
            check(p != nullptr, "the preview did not open");
            if (p == nullptr) return;
            check(p->FindPaneByID(PrintPreview::text_page)->GetDescriptor() == "Page 1 of 1",
                  "the notes' page text");
            save_window(p, "notes-preview");
            save_screen("notes-preview-screen");
            click_at(centre(p->FindPaneByID(PrintPreview::button_close)));
        });
        check(choose(notes, 'f', 'v'), "File > Print Preview...");

        const fs::path notesPdf = work / "notes.pdf";
        answer_file_dialog(QStringLiteral("Print to PDF"), notesPdf);
        check(xdo({"key", "ctrl+p"}), "ctrl+p on the notes");
        check(wait_for([&] { return fs::exists(notesPdf) && fs::file_size(notesPdf) > 0; }),
              "the notes were not printed");
        check(wait_for([&] { return pdf_pages(notesPdf) > 0; }) && pdf_pages(notesPdf) == 1,
              "the notes' PDF does not have 1 page");
        const QImage page = render_pdf(notesPdf, "notes-page");
        // The picture prints at its size in points: 160 x 100 points are 133 x 83 pixels at 60 dpi,
        // less its blue band.
        const Count reds = count(page, QRect(58, 58, 394, 244), red);
        check(reds.inside > 7000 && reds.inside < 11000 && reds.outside == 0,
              "the printed picture: " + std::to_string(reds.inside) + " red pixels inside, " +
                  std::to_string(reds.outside) + " outside");
        const Count ink = count(page, QRect(58, 58, 394, 244), dark);
        check(ink.inside > 200 && ink.outside == 0,
              "the printed notes' text: " + std::to_string(ink.inside) + " dark pixels");
    }

    // ---- The reactions dialog from the Model menu: a reaction written and added, then OK.
    std::string firstRow;
    scripts.push_back([&](ui::WindowPane& w) {
        auto* d = dynamic_cast<ChemRxns*>(&w);
        check(d != nullptr, "the reactions dialog did not open");
        if (d == nullptr) return;
        save_window(d, "reactions-empty");
        save_screen("reactions-empty-screen");
        click_at(centre(d->FindPaneByID(ChemRxns::field_left)));
        xdo({"type", "--delay", "20", "S + E"});
        click_at(centre(d->FindPaneByID(ChemRxns::field_right)));
        xdo({"type", "--delay", "20", "ES"});
        click_at(centre(d->FindPaneByID(ChemRxns::field_kf)));
        xdo({"type", "--delay", "20", "2.5"});
        save_window(d, "reactions-typed");
        click_at(centre(d->FindPaneByID(ChemRxns::button_add)));
        auto* rows = dynamic_cast<ItemListBox*>(d->FindPaneByID(ChemRxns::list_reactions));
        if (rows != nullptr && rows->count_items() > 0) firstRow = (*rows->get_item(0))();
        // The initial value of S, chosen in its list and typed.
        auto* inits = dynamic_cast<ItemListBox*>(d->FindPaneByID(ChemRxns::list_inits));
        if (inits != nullptr && inits->count_items() > 0) {
            const QPoint row0 =
                inits->GetWidget()->mapToGlobal(QPoint(20, inits->GetRowHeight() * 5 / 2));
            click_at(row0);  // the third row: S (E, ES, S); its value is selected in the field
            xdo({"type", "--delay", "20", "10"});
        }
        save_window(d, "reactions-added");
        save_screen("reactions-added-screen");
        click_at(centre(d->FindPaneByID(ChemRxns::button_ok)));
    });
    check(choose(eqw, 'm', 't'), "Model > Reactions...");
    check(firstRow == "1: S+E <--> ES", "the reaction list shows \"" + firstRow + "\"");
    TextEditor& te = eqw->GetTE();
    int32_t at = -1;
    text::EmbeddedObject* rxn = te.Engine().FindNextObject(-1, &at);
    check(rxn != nullptr && rxn->type() == text_objects::kReaction,
          "no reaction object in the equations");
    check(te.has_gen() && te.get_gen().exists(1) && te.get_gen().get_init("S") == 10.0f,
          "the reaction or its initial value did not reach the equations");
    check(doc->IsModified(), "the document is not modified");
    save_window(eqw, "equations-with-reaction");

    // A double-click on the reaction object opens the dialog on it.
    if (rxn != nullptr) {
        int selected = -2;
        scripts.push_back([&](ui::WindowPane& w) {
            auto* d = dynamic_cast<ChemRxns*>(&w);
            check(d != nullptr, "the double-click did not open the reactions dialog");
            if (d == nullptr) return;
            selected =
                dynamic_cast<ItemListBox*>(d->FindPaneByID(ChemRxns::list_reactions))->get_select();
            save_window(d, "reactions-from-double-click");
            xdo({"key", "Escape"});
        });
        te.ScrollSelectionIntoView(false);
        const text::CaretPoint c = te.Engine().GetPoint(at);
        const QPoint onObject =
            te.GetWidget()->mapToGlobal(QPoint(c.where.h + 20, c.where.v + c.lineHeight / 2));
        click_at(onObject, 2);
        check(wait_for([&] { return selected != -2; }) && selected == 0,
              "the double-click did not select reaction 1 (" + std::to_string(selected) + ")");
    }
    check(unexpected.empty(),
          "unexpected dialogs: " + (unexpected.empty() ? std::string() : unexpected.front()));
    check(scripts.empty(), std::to_string(scripts.size()) + " dialogs did not show");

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
