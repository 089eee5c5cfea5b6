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
        AxisPanes& r = axes_[static_cast<size_t>(axis)];
        new ui::StaticText(this, 0, gfx::Rect::FromSize(10, y + 4, 96, 20), axis_names[axis]);
        auto field = [&](int k, int x, int w) {
            return new ui::EditField(this, this, pane(axis, k), gfx::Rect::FromSize(x, y, w, 26),
                                     "", ui::msg::Nothing);
        };
        r.fields = {field(1, xs[0], 100), field(2, xs[1], 100), field(3, xs[2], 60)};
        r.automatic = new ui::CheckBox(
            this, pane(axis, 4), gfx::Rect::FromSize(xs[3], y + 2, 90, 22), "Automatic", axis + 1);
        r.log = new ui::CheckBox(this, pane(axis, 5), gfx::Rect::FromSize(xs[4] - 4, y + 2, 50, 22),
                                 "Log", axis + 4);
    }
}

void AxisScales::FinishCreateSelf() {
    w_ = &OutputWindow::GetOutW(this);
    for (int axis = 0; axis < 3; ++axis) {
        const AxisPanes& r = axes_[static_cast<size_t>(axis)];
        PlotScale s;
        s.automatic = false;
        w_->get_scale(axis, s);
        r.automatic->SetValueQuietly(s.automatic ? 1 : 0);
        r.log->SetValueQuietly(s.log ? 1 : 0);
        set_field(axis);
        r.automatic->AddListener(this);
        r.log->AddListener(this);
    }
}

void AxisScales::set_field(int axis) {
    const AxisPanes& r = axes_[static_cast<size_t>(axis)];
    PlotScale s;
    s.automatic = r.automatic->GetValue() != 0;
    s.log = r.log->GetValue() != 0;
    w_->get_scale(axis, s);
    if (s.ndiv == 0) {
        for (ui::EditField* f : r.fields) f->SetDescriptor("");
    } else {
        float_output(*r.fields[0], s.min, 6);
        float_output(*r.fields[1], s.max, 6);
        r.fields[2]->SetDescriptor(std::to_string(s.ndiv));
    }
    for (ui::EditField* f : r.fields) {
        if (s.automatic && r.automatic->GetValue() != 0)
            f->Disable();
        else
            f->Enable();
    }
}

void AxisScales::ListenToMessage(ui::MessageT message, void*) {
    if (message < 1 || message > 6) return;
    const int axis = message <= 3 ? message - 1 : message - 4;
    const AxisPanes& r = axes_[static_cast<size_t>(axis)];
    const bool automatic = r.automatic->GetValue() != 0;
    if (message >= 4 && !automatic) return;
    set_field(axis);
    if (!automatic) {
        ui::EditField* f = r.fields[0];
        f->SelectAll();
        ui::Commander::SwitchTarget(f);
    }
}

bool AxisScales::validate() {
    try {
        for (int axis = 0; axis < 3; ++axis) {
            const AxisPanes& r = axes_[static_cast<size_t>(axis)];
            PlotScale& s = scales_[static_cast<size_t>(axis)];
            s = PlotScale{};
            s.automatic = r.automatic->GetValue() != 0;
            s.log = r.log->GetValue() != 0;
            if (s.automatic) continue;
            auto read = [&](ui::EditField* f) {
                try {
                    return float_input(*f);
                } catch (const InputError&) {
                    throw;
                } catch (const std::exception& e) {
                    throw InputError(f, e.what());
                }
            };
            const double lo = read(r.fields[0]), hi = read(r.fields[1]);
            const double div = read(r.fields[2]);
            const int ndiv = std::fabs(div) < 1e9 ? static_cast<int>(std::lround(div)) : 0;
            if (s.log && lo <= 0)
                throw InputError(r.fields[0], "Minimum must be greater than zero");
            if (s.log && hi <= 0)
                throw InputError(r.fields[1], "Maximum must be greater than zero");
            if (!(lo < hi)) throw InputError(r.fields[1], "Maximum must be greater than minimum");
            if (ndiv < 1 || ndiv > 20)
                throw InputError(r.fields[2], "Number of divisions must be between 1 and 20");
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
        labels_[static_cast<size_t>(axis)] = new ui::EditField(
            this, this, pane(axis, 1), gfx::Rect::FromSize(110, y, 300, 26), "", ui::msg::Nothing);
        defaults_[static_cast<size_t>(axis)] = new ui::CheckBox(
            this, pane(axis, 2), gfx::Rect::FromSize(424, y + 2, 100, 22), "Default", axis + 1);
    }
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
