// What the dialog tests share: the preferences put back after each test, and a modal hook that
// drives a dialog while recording and dismissing the error messages it shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/dialog_box.h"
#include "app/dialogs/errors.h"
#include "app/prefs/prefs.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tolvane::testing {

// Restores the preferences record when the test ends.
struct PrefsRestore {
    PREFS saved = Prefs;
    ~PrefsRestore() { Prefs = saved; }
};

// Runs `drive` on the first modal window; every error dialog met on the way (the layout that shows
// error_msg) is recorded and dismissed. Other nested modal windows
// go to `nested` when given. A window the script leaves open is cancelled.
struct ModalScript {
    struct Error {
        std::string text;
    };
    std::vector<Error> errors;
    std::function<void(ui::WindowPane&)> nested;

    explicit ModalScript(std::function<void(ui::WindowPane&)> drive) {
        ui::SetModalHook([this, drive](ui::WindowPane& w) {
            if (depth_++ == 0) {
                drive(w);
            } else if (is_error(w)) {
                errors.push_back({w.FindPaneByID(1)->GetDescriptor()});
                click(w, msg::OK);
            } else if (nested) {
                nested(w);
            }
            // Whatever the script did, the window must not stay open.
            if (!w.IsClosing()) click(w, msg::Cancel);
            if (!w.IsClosing()) click(w, msg::OK);
            --depth_;
        });
    }
    ~ModalScript() { ui::SetModalHook(nullptr); }

    static void click(ui::WindowPane& w, ui::PaneIDT id) {
        if (auto* b = dynamic_cast<ui::Control*>(w.FindPaneByID(id))) b->SimulateHotSpotClick(10);
    }

private:
    // The error dialog is the only modal window whose one button is OK with pane 1 a text.
    static bool is_error(ui::WindowPane& w) {
        return w.FindPaneByID(msg::Cancel) == nullptr &&
               dynamic_cast<ui::StaticText*>(w.FindPaneByID(1)) != nullptr;
    }
    int depth_ = 0;
};

}  // namespace tolvane::testing
