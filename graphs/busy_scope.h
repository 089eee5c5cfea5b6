// The document is busy while a run, batch or solver is on the stack: model commands are refused and
// the graph windows' Run buttons are off. A scope restores the state it found, so nested work ends
// busy when its caller still is.
#pragma once

#include "app/documents/document.h"
#include "graphs/output_window.h"

namespace tolvane {

class BusyScope {
public:
    explicit BusyScope(TolvaneDoc& d) : d_(d), was_(d.is_busy()) { set(true); }
    ~BusyScope() { set(was_); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    void set(bool on) {
        d_.set_busy(on);
        for (OutputWindow* w : d_.graph_windows()) w->enable_button(gb_run);
    }
    TolvaneDoc& d_;
    bool was_;
};

}  // namespace tolvane
