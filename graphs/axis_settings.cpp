#include "graphs/axis_settings.h"

#include <cmath>

#include "app/documents/document.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "results/numfmt.h"
#include "engine/numeric.h"
#include "platform/ui/layout.h"
#include "graphs/output_window.h"

namespace tolvane {

namespace {

constexpr int kPanelW = 540, kPanelH = 150;
const char* const axis_names[3] = {"X axis", "Left Y axis", "Right Y axis"};

}  // namespace

int AxisSettings::panel = AxisSettings::scales_panel;

AxisSettings::AxisSettings(ui::Commander* owner, const gfx::Rect& bounds)
    : TabDialog(owner, bounds, ui::wattr::Modal, tabs_pane) {
    current_ = panel;
    add_panel(kAxisScalesLayout, "Scales");
    add_panel(kAxisLabelsLayout, "Labels");
}

AxisSettings::~AxisSettings() {
    if (current_index() >= 0) panel = current_index();
}

void AxisSettings::done() {
    OutputWindow& w = OutputWindow::GetOutW(this);
    w.redraw_output_window(true);
    w.update_title();
    w.doc().SetModified(true);
}

// ---- Scales

AxisScales::AxisScales(ui::View* super, ui::Commander* dialog)
    : TabDialogPanel(super, dialog, kAxisScalesLayout,
                     gfx::Rect::FromSize(0, 0, kPanelW, kPanelH)) {
    const char* heads[5] = {"Minimum", "Maximum", "Divisions", "", ""};
    const int xs[5] = {110, 220, 330, 400, 490};
    for (int k = 0; k < 3; ++k)
        new ui::StaticText(this, 0, gfx::Rect::FromSize(xs[k], 10, 100, 18), heads[k]);
    for (int axis = 0; axis < 3; ++axis) {
        const int y = 32 + axis * 36;
        new ui::StaticText(this, 0, gfx::Rect::FromSize(10, y + 4, 96, 20), axis_names[axis]);
        new ui::EditField(this, this, pane(axis, 1), gfx::Rect::FromSize(xs[0], y, 100, 26), "",
                          ui::msg::Nothing);
        new ui::EditField(this, this, pane(axis, 2), gfx::Rect::FromSize(xs[1], y, 100, 26), "",
                          ui::msg::Nothing);
        new ui::EditField(this, this, pane(axis, 3), gfx::Rect::FromSize(xs[2], y, 60, 26), "",
                          ui::msg::Nothing);
        new ui::CheckBox(this, pane(axis, 4), gfx::Rect::FromSize(xs[3], y + 2, 90, 22),
                         "Automatic", axis + 1);
        new ui::CheckBox(this, pane(axis, 5), gfx::Rect::FromSize(xs[4] - 4, y + 2, 50, 22), "Log",
                         axis + 4);
    }
}

ui::EditField* AxisScales::field(int axis, int k) const {
    return dynamic_cast<ui::EditField*>(const_cast<AxisScales*>(this)->FindPaneByID(pane(axis, k)));
}

ui::CheckBox* AxisScales::check(int axis, int k) const {
    return dynamic_cast<ui::CheckBox*>(const_cast<AxisScales*>(this)->FindPaneByID(pane(axis, k)));
}

void AxisScales::FinishCreateSelf() {
    w_ = &OutputWindow::GetOutW(this);
    for (int axis = 0; axis < 3; ++axis) {
        PlotScale s;
        s.automatic = false;
        w_->get_scale(axis, s);
        check(axis, 4)->SetValueQuietly(s.automatic ? 1 : 0);
        check(axis, 5)->SetValueQuietly(s.log ? 1 : 0);
        set_field(axis);
        check(axis, 4)->AddListener(this);
        check(axis, 5)->AddListener(this);
    }
}

void AxisScales::set_field(int axis) {
    PlotScale s;
    s.automatic = check(axis, 4)->GetValue() != 0;
    s.log = check(axis, 5)->GetValue() != 0;
    w_->get_scale(axis, s);
    if (s.ndiv == 0) {
        for (int k = 1; k <= 3; ++k) field(axis, k)->SetDescriptor("");
    } else {
        float_output(*field(axis, 1), s.min, 6);
        float_output(*field(axis, 2), s.max, 6);
        field(axis, 3)->SetDescriptor(std::to_string(s.ndiv));
    }
    for (int k = 1; k <= 3; ++k) {
        if (s.automatic && check(axis, 4)->GetValue() != 0)
            field(axis, k)->Disable();
        else
            field(axis, k)->Enable();
    }
}

void AxisScales::ListenToMessage(ui::MessageT message, void*) {
    if (message < 1 || message > 6) return;
    const int axis = message <= 3 ? message - 1 : message - 4;
    const bool automatic = check(axis, 4)->GetValue() != 0;
    if (message >= 4 && !automatic) return;
    set_field(axis);
    if (!automatic) {
        ui::EditField* f = field(axis, 1);
        f->SelectAll();
        ui::Commander::SwitchTarget(f);
    }
}

bool AxisScales::validate() {
    try {
        for (int axis = 0; axis < 3; ++axis) {
            PlotScale& s = scales_[static_cast<size_t>(axis)];
            s = PlotScale{};
            s.automatic = check(axis, 4)->GetValue() != 0;
            s.log = check(axis, 5)->GetValue() != 0;
            if (s.automatic) continue;
            auto read = [&](int k) {
                ui::EditField* f = field(axis, k);
                try {
                    return float_input(*f);
                } catch (const InputError&) {
                    throw;
                } catch (const std::exception& e) {
                    throw InputError(f, e.what());
                }
            };
            const double lo = read(1), hi = read(2);
            const double div = read(3);
            const int ndiv = std::fabs(div) < 1e9 ? static_cast<int>(std::lround(div)) : 0;
            if (s.log && lo <= 0)
                throw InputError(field(axis, 1), "Minimum must be greater than zero");
            if (s.log && hi <= 0)
                throw InputError(field(axis, 2), "Maximum must be greater than zero");
            if (!(lo < hi))
                throw InputError(field(axis, 2), "Maximum must be greater than minimum");
            if (ndiv < 1 || ndiv > 20)
                throw InputError(field(axis, 3), "Number of divisions must be between 1 and 20");
            s.min = lo;
            s.max = hi;
            s.ndiv = ndiv;
        }
    } catch (const InputError& e) {
        e.report();
        return false;
    }
    return true;
}

void AxisScales::commit() {
    for (int axis = 0; axis < 3; ++axis) w_->set_scale(axis, scales_[static_cast<size_t>(axis)]);
}

// ---- Labels

AxisLabels::AxisLabels(ui::View* super, ui::Commander* dialog)
    : TabDialogPanel(super, dialog, kAxisLabelsLayout,
                     gfx::Rect::FromSize(0, 0, kPanelW, kPanelH)) {
    for (int axis = 0; axis < 3; ++axis) {
        const int y = 20 + axis * 38;
        new ui::StaticText(this, 0, gfx::Rect::FromSize(10, y + 4, 96, 20), axis_names[axis]);
        new ui::EditField(this, this, pane(axis, 1), gfx::Rect::FromSize(110, y, 300, 26), "",
                          ui::msg::Nothing);
        new ui::CheckBox(this, pane(axis, 2), gfx::Rect::FromSize(424, y + 2, 100, 22), "Default",
                         axis + 1);
    }
}

ui::EditField* AxisLabels::field(int axis) const {
    return dynamic_cast<ui::EditField*>(const_cast<AxisLabels*>(this)->FindPaneByID(pane(axis, 1)));
}

ui::CheckBox* AxisLabels::check(int axis) const {
    return dynamic_cast<ui::CheckBox*>(const_cast<AxisLabels*>(this)->FindPaneByID(pane(axis, 2)));
}

void AxisLabels::FinishCreateSelf() {
    w_ = &OutputWindow::GetOutW(this);
    for (int axis = 0; axis < 3; ++axis) {
        check(axis)->SetValueQuietly(w_->is_label_default(axis) ? 1 : 0);
        set_field(axis);
        check(axis)->AddListener(this);
    }
}

void AxisLabels::set_field(int axis) {
    const bool def = check(axis)->GetValue() != 0;
    field(axis)->SetDescriptor(w_->get_label(axis, def));
    if (def)
        field(axis)->Disable();
    else
        field(axis)->Enable();
}

void AxisLabels::ListenToMessage(ui::MessageT message, void*) {
    if (message < 1 || message > 3) return;
    const int axis = message - 1;
    set_field(axis);
    if (field(axis)->IsEnabled()) {
        field(axis)->SelectAll();
        ui::Commander::SwitchTarget(field(axis));
    }
}

void AxisLabels::commit() {
    for (int axis = 0; axis < 3; ++axis) {
        if (check(axis)->GetValue() != 0)
            w_->set_label_default(axis);
        else
            w_->set_label(axis, field(axis)->GetDescriptor());
    }
}

// ---- Layouts

void register_axis_layouts() {
    ui::RegisterWindowLayout(kAxisSettingsLayout, [](ui::Commander* super) -> ui::WindowPane* {
        const gfx::Rect d = ui::DesktopBounds();
        const int W = kPanelW + 40, H = kPanelH + 110;
        auto* dlg = new AxisSettings(
            super, gfx::Rect::FromSize(d.left + (d.width() - W) / 2, d.top + 120, W, H));
        dlg->SetDescriptor("Axis Settings");
        new ui::TabsControl(dlg, AxisSettings::tabs_pane,
                            gfx::Rect::FromSize(20, 14, kPanelW, kPanelH + 40),
                            AxisSettings::tabs_pane);
        add_ok_cancel(*dlg, gfx::Rect::FromSize(W - 110, H - 42, 90, 28));
        return dlg;
    });
    ui::RegisterViewLayout(kAxisScalesLayout, [](ui::View* c, ui::Commander* s) -> ui::View* {
        return new AxisScales(c, s);
    });
    ui::RegisterViewLayout(kAxisLabelsLayout, [](ui::View* c, ui::Commander* s) -> ui::View* {
        return new AxisLabels(c, s);
    });
}

}  // namespace tolvane
