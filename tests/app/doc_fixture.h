// Helpers of the headless document tests: a temporary folder, documents opened from text, file
// dialogs that answer with given paths, and modal dialogs answered by a script.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "app/dialogs/dialog_box.h"
#include "app/documents/document.h"
#include "platform/files/safe_save.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/services.h"
#include "tests/support/temp_folder.h"
#include "tests/support/doc_windows.h"

namespace tolvane::doc_testing {

namespace fs = std::filesystem;

using tolvane::testing::TempFolder;

inline std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A document on the given text (carriage-return line ends), saved to a file and opened from it;
// `windows` marks the windows the file records as open. Without `graphs` it has no graph windows.
inline TolvaneDoc* open_text(const std::string& text, const fs::path& folder,
                             const std::string& name = "m.tvm",
                             std::initializer_list<DocWindow> windows = {DocWindow::equations},
                             GraphHost* graphs = nullptr) {
    ModelFile f;
    f.equations.setText(text);
    for (DocWindow w : windows) f.window(w).open = true;
    struct None : StoredDatasets {
        void save(State::OutStream&) const override {}
        void load(State::InStream&) override {}
    } none;
    files::replace_file(folder / name, write_model_file(f, none));
    return new TolvaneDoc(ui::Commander::GetTopCommander(), tolvane::testing::window_hosts(graphs),
                          folder / name);
}

inline void close_all() {
    for (TolvaneDoc* d : std::vector<TolvaneDoc*>(TolvaneDoc::Documents())) {
        d->SetModified(false);
        d->confirm_close(SaveOption::no);
    }
    TolvaneDoc::FlushClosed();
    ui::Application::Get()->FlushDeletions();
}

// Open and save dialogs that answer with the paths set here (none: cancelled).
struct FileAnswers : ui::FileDialogs {
    std::string open, save;
    std::vector<std::string> titles;
    std::optional<ui::SaveChoice> AskSave(const std::string& title, const std::string&,
                                          const std::vector<std::string>&) override {
        titles.push_back(title);
        if (save.empty()) return std::nullopt;
        return ui::SaveChoice{save, 0, false};
    }
    std::optional<std::string> AskOpen(const std::string& title) override {
        titles.push_back(title);
        if (open.empty()) return std::nullopt;
        return open;
    }
    FileAnswers() { ui::FileDialogs::Set(this); }
    ~FileAnswers() override { ui::FileDialogs::Set(nullptr); }
};

// Answers modal windows in turn: each step gets the window (its title and pane-1 text are
// recorded first); with no steps left a window is answered with OK. Steps may click buttons that
// open further modal windows; those take the next steps.
struct ScriptedModals {
    struct Seen {
        std::string title, text;
    };
    std::vector<Seen> seen;
    std::deque<std::function<void(ui::WindowPane&)>> steps;
    ScriptedModals() {
        ui::SetModalHook([this](ui::WindowPane& w) {
            Seen s{w.GetDescriptor(), ""};
            if (ui::Pane* p = w.FindPaneByID(1)) s.text = p->GetDescriptor();
            seen.push_back(s);
            if (steps.empty()) {
                click(w, msg::OK);
                return;
            }
            auto step = std::move(steps.front());
            steps.pop_front();
            step(w);
        });
    }
    ~ScriptedModals() { ui::SetModalHook(nullptr); }
    static void click(ui::WindowPane& w, ui::PaneIDT id) {
        if (auto* b = dynamic_cast<ui::Control*>(w.FindPaneByID(id))) b->SimulateHotSpotClick(10);
    }
    static void type(ui::WindowPane& w, ui::PaneIDT id, const std::string& text) {
        if (auto* f = dynamic_cast<ui::EditField*>(w.FindPaneByID(id))) f->SetDescriptor(text);
    }
    void then(std::function<void(ui::WindowPane&)> f) { steps.push_back(std::move(f)); }
    void answer(ui::PaneIDT id) {
        steps.push_back([id](ui::WindowPane& w) { click(w, id); });
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Seen& s : seen) out.push_back(s.text);
        return out;
    }
};

const char* const kDecay =
    "METHOD RK4\rSTARTTIME = 0\rSTOPTIME = 10\rDT = 0.1\rd/dt(x) = -k*x\rINIT x = 1\rk = 2\r";

}  // namespace tolvane::doc_testing
