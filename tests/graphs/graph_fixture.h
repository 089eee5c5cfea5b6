// What the graph-window tests share: documents made from model text, the dialogs they answer, and
// the text drawn into a recorded picture.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "storage/model_file.h"
#include "platform/files/safe_save.h"
#include "platform/gfx/picture.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/print.h"
#include "platform/ui/services.h"
#include "platform/ui/window.h"
#include "graphs/graph_install.h"
#include "graphs/output_window.h"
#include "graphs/running.h"
#include "tests/support/temp_folder.h"
#include "tests/support/doc_windows.h"

namespace tolvane::test {

using tolvane::testing::TempFolder;

// Answers every modal window: records its pane-1 text (and the title), then clicks the next
// answer (OK when none is queued). `during` runs first when set, with the window.
struct Modals {
    std::vector<std::string> texts;
    std::vector<int32_t> answers;
    std::function<void(ui::WindowPane&)> during;
    Modals() {
        ui::SetModalHook([this](ui::WindowPane& w) {
            std::string text;
            if (ui::Pane* p = w.FindPaneByID(1)) text = p->GetDescriptor();
            texts.push_back(text);
            if (during) during(w);
            int32_t answer = msg::OK;
            if (!answers.empty()) {
                answer = answers.front();
                answers.erase(answers.begin());
            }
            if (auto* b = dynamic_cast<ui::Control*>(w.FindPaneByID(answer)))
                b->SimulateHotSpotClick(10);
        });
    }
    ~Modals() { ui::SetModalHook(nullptr); }
};

// The hosts of a document with every window of the program, graph windows included.
inline DocumentHosts graph_hosts() {
    return tolvane::testing::window_hosts(&install_graph_windows());
}

// A compiled document on the text (carriage-return line ends), with the graph windows.
inline TolvaneDoc* make_doc(const std::string& text, const std::filesystem::path& folder,
                            const std::string& name = "m.tvm") {
    ModelFile f;
    f.equations.setText(text);
    f.window(DocWindow::equations).open = true;
    struct None : StoredDatasets {
        void save(State::OutStream&) const override {}
        void load(State::InStream&) override {}
    } none;
    files::replace_file(folder / name, write_model_file(f, none));
    auto* d = new TolvaneDoc(ui::Commander::GetTopCommander(), graph_hosts(), folder / name);
    EXPECT_TRUE(d->compile_model(false));
    return d;
}

inline void close_all() {
    ui::SetModalHook(nullptr);
    for (TolvaneDoc* d : std::vector<TolvaneDoc*>(TolvaneDoc::Documents())) {
        d->set_busy(false);
        d->SetModified(false);
        d->confirm_close(SaveOption::no);
    }
    TolvaneDoc::FlushClosed();
    ui::Application::Get()->FlushDeletions();
}

// Lets the events of a few event steps through (activations, queued work).
inline void settle() {
    for (int i = 0; i < 3; ++i) ui::Application::Get()->ProcessNextEvent();
}

// Closes the documents at the end of a test, whatever happened.
struct DocsClosed {
    ~DocsClosed() { close_all(); }
};

// A run of the document's model storing every variable, numbered irun.
inline RCPtr<RunInfo> make_run(TolvaneDoc& d, int irun) {
    model& m = *d.get_model();
    m.clear_results();
    for (int i = 0; i < m.nsym(); ++i)
        if (m.isym(i).is_variable()) m.isym(i).set_result();
    RCPtr<RunInfo> r(new RunInfo(m, {}, model::TIME));
    r->run(*d.get_model());
    r->irun = irun;
    return r;
}

// Every string drawn into a picture, in order.
inline std::vector<std::string> drawn_strings(const gfx::Picture& p) {
    std::vector<std::string> out;
    for (const gfx::Picture::Item& it : p.items())
        if (it.op == gfx::Picture::Op::DrawString) out.push_back(it.s);
    return out;
}

inline bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

// The save dialog answers with a path and a format; the clipboard and the printer are recorded.
struct Services : ui::FileDialogs, ui::Clipboard, ui::PrintService {
    std::string path;
    std::string open;  // the file the open dialog answers with (none: cancelled)
    int format = 0;
    std::vector<std::string> formats;
    std::string proposed;
    std::optional<std::string> text;
    std::optional<gfx::Picture> picture;
    std::vector<gfx::Picture> pages;
    int pages_asked = 0;

    Services() {
        ui::FileDialogs::Set(this);
        ui::Clipboard::Set(this);
        ui::PrintService::Set(this);
    }
    ~Services() override {
        ui::FileDialogs::Set(nullptr);
        ui::Clipboard::Set(nullptr);
        ui::PrintService::Set(nullptr);
    }
    std::optional<ui::SaveChoice> AskSave(const std::string&, const std::string& name,
                                          const std::vector<std::string>& f) override {
        proposed = name;
        formats = f;
        if (path.empty()) return std::nullopt;
        return ui::SaveChoice{path, format, false};
    }
    std::optional<std::string> AskOpen(const std::string&) override {
        if (open.empty()) return std::nullopt;
        return open;
    }
    void PutText(const std::string& t) override { text = t; }
    void PutPicture(const gfx::Picture& p) override { picture = p; }
    std::optional<std::string> GetText() override { return text; }
    std::optional<gfx::Picture> GetPicture() override { return picture; }
    bool HasPrinter() override { return false; }
    int32_t MaxResolution() override { return 72; }
    bool PageSetup(ui::PageFormat&) override { return true; }
    bool PrintDialog(const ui::PageFormat&, int32_t n, ui::PrintSettings&) override {
        pages_asked = n;
        return true;
    }
    void Print(const ui::PageFormat& format, const ui::PrintSettings&, int32_t n,
               const std::function<void(gfx::Port&, int32_t)>& draw) override {
        for (int32_t i = 0; i < n; ++i) {
            gfx::Recorder rec(format.paper);
            draw(rec, i);
            pages.push_back(rec.take());
        }
    }
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A tick clock the test moves.
struct FakeClock {
    uint32_t now = 1000;
    uint32_t step = 0;  // added at every reading
    FakeClock() {
        Running::SetClockForTesting([this] {
            const uint32_t t = now;
            now += step;
            return t;
        });
    }
    ~FakeClock() { Running::SetClockForTesting(nullptr); }
};

// Work done whenever the application handles pending events (the progress dialog's refresh).
struct WhenEventsRun : ui::IdleTask {
    std::function<void()> work;
    int calls = 0;
    explicit WhenEventsRun(std::function<void()> f) : work(std::move(f)) { StartRepeating(); }
    ~WhenEventsRun() override { StopRepeating(); }
    void SpendTime() override {
        ++calls;
        if (work) work();
    }
};

// The progress dialog that is open, or null.
inline Running* running_dialog() {
    for (ui::WindowPane* w : ui::WindowPane::AllWindows())
        if (auto* r = dynamic_cast<Running*>(w); r != nullptr && !r->IsClosing()) return r;
    return nullptr;
}

const char* const kPredatorPrey =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 10\rDT = 0.1\r"
    "d/dt(prey) = a*prey - b*prey*predator\rd/dt(predator) = c*prey*predator - d*predator\r"
    "INIT prey = 10\rINIT predator = 5\ra = 1.1\rb = 0.4\rc = 0.1\rd = 0.4\r";

}  // namespace tolvane::test
