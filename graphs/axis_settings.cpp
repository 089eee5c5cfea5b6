/*
 * Builds the two-panel axis dialog of a graph window and moves each axis's settings between its
 * controls and the OutputWindow. The panes' rectangles are computed once into static frame tables;
 * the Labels table borrows the Scales table's field positions, and both panels take the taller
 * height. Each panel's FinishCreateSelf finds the output window, loads its controls quietly and
 * only then starts listening to its boxes, whose messages refresh one axis through set_field.
 * AxisScales::validate reads the fields into scales_ and commit hands those records to the window;
 * AxisLabels commits straight from its controls, and AxisSettings::done redraws the window and
 * marks its document modified.
 */
#include "graphs/axis_settings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/documents/document.h"
#include "app/dialogs/dialog_rows.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/fields.h"
#include "results/numfmt.h"
#include "engine/numeric.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"
#include "graphs/output_window.h"

namespace tolvane {

namespace {

// Indexed by axis number 0 to 2, the same order used by pane ids, box messages and the window's
// get_scale and get_label calls.
const char* const axis_names[3] = {"X axis", "Left Y axis", "Right Y axis"};

// The panels' width and their margins: 10 at the sides, 20 below their rows.
constexpr int32_t kPanelW = 560, kMargin = 10, kPanelBottom = 20;
// A row of an axis: its name, then its fields and boxes 10 apart.
constexpr int32_t kNameW = 90, kFieldH = 26, kBoxH = 22, kGap = 10;
// The scales' fields: minimum, maximum and divisions.
constexpr std::array<int32_t, 3> kScaleW = {100, 100, 60};
constexpr int32_t kAutomaticW = 90, kLogW = 50, kDefaultW = 100;

// Where the panes of the Scales panel stand: the fields' heads, then a row for each axis.
struct ScalesFrames {
    std::array<ui::Rect, 3> heads{};
    struct Axis {
        ui::Rect name, automatic, log;
        std::array<ui::Rect, 3> fields{};
    };
    std::array<Axis, 3> axes{};
    int32_t height = 0;
};

ScalesFrames lay_out_scales() {
    ScalesFrames f;
    ui::Column c(kMargin, kMargin, kPanelW - kMargin, kGap);
    ui::Row heads = c.NextRow(18, kGap);
    // Skips the name column and its gap so each head sits above its own field.
    heads.Space(kNameW + kGap);
    for (size_t k = 0; k < 3; ++k) f.heads[k] = heads.Next(kScaleW[k], 18);
    // A negative space of 4 - 10 = -6, so the first axis row starts 4 below the heads instead of
    // the column's usual gap of 10.
    c.Space(4 - kGap);
    for (ScalesFrames::Axis& a : f.axes) {
        ui::Row r = c.NextRow(kFieldH, kGap);
        a.name = r.Next(kNameW, 20, 4);
        for (size_t k = 0; k < 3; ++k) a.fields[k] = r.Next(kScaleW[k], kFieldH);
        a.automatic = r.Next(kAutomaticW, kBoxH, 2);
        a.log = r.Next(kLogW, kBoxH, 2);
    }
    // The last row's bottom plus the 20 margin below it.
    f.height = c.Bottom() + kPanelBottom;
    return f;
}

const ScalesFrames& scales_frames() {
    // Computed on the first call and then kept; lay_out_labels and panel_frame both read it.
    static const ScalesFrames f = lay_out_scales();
    return f;
}

// Where the panes of the Labels panel stand: a row for each axis, its field as wide as the scales'
// three fields and its box where their Automatic boxes stand.
struct LabelsFrames {
    struct Axis {
        ui::Rect name, field, use_default;
    };
    std::array<Axis, 3> axes{};
    int32_t height = 0;
};

LabelsFrames lay_out_labels() {
    LabelsFrames f;
    const ScalesFrames::Axis& scales = scales_frames().axes[0];
    ui::Column c(kMargin, 20, kPanelW - kMargin, 12);
    for (LabelsFrames::Axis& a : f.axes) {
        ui::Row r = c.NextRow(kFieldH, kGap);
        a.name = r.Next(kNameW, 20, 4);
        // The span from the minimum's left edge to the divisions' right edge; with gaps of 10 that
        // is 100 + 10 + 100 + 10 + 60 = 280.
        a.field = r.Next(scales.fields[2].right - scales.fields[0].left, kFieldH);
        a.use_default = r.Next(kDefaultW, kBoxH, 2);
    }
    f.height = c.Bottom() + kPanelBottom;
    return f;
}

const LabelsFrames& labels_frames() {
    static const LabelsFrames f = lay_out_labels();
    return f;
}

// Both panels are as high as the higher one needs.
gfx::Rect panel_frame() {
    // AxisScales and AxisLabels are both constructed with this frame, so switching tabs never
    // changes the panel's size.
    return gfx::Rect::FromSize(0, 0, kPanelW,
                               std::max(scales_frames().height, labels_frames().height));
}

}  // namespace

int AxisSettings::panel = AxisSettings::scales_panel;

AxisSettings::AxisSettings(ui::Commander* owner, const gfx::Rect& bounds)
    : TabDialog(owner, bounds, ui::wattr::Modal, tabs_pane) {
    current_ = panel;
    add_panel(kAxisScalesLayout, "Scales");
    add_panel(kAxisLabelsLayout, "Labels");
}

AxisSettings::~AxisSettings() {
    // A negative index means no panel was current, and the stored choice is left as it was.
    if (current_index() >= 0) panel = current_index();
}

void AxisSettings::done() {
    // Redraws the output window so the committed scales and labels show, then refreshes its title
    // and flags the document as changed.
    OutputWindow& w = OutputWindow::GetOutW(this);
    w.redraw_output_window(true);
    w.update_title();
    w.doc().SetModified(true);
}

// ---- Scales

AxisScales::AxisScales(ui::View* super, ui::Commander* dialog)
    : TabDialogPanel(super, dialog, kAxisScalesLayout, panel_frame()) {
    const ScalesFrames& f = scales_frames();
    const char* heads[3] = {"Minimum", "Maximum", "Divisions"};
    for (size_t k = 0; k < 3; ++k) new ui::StaticText(this, 0, f.heads[k], heads[k]);
    for (int axis = 0; axis < 3; ++axis) {
        const ScalesFrames::Axis& at = f.axes[static_cast<size_t>(axis)];
        AxisPanes& r = axes_[static_cast<size_t>(axis)];
        new ui::StaticText(this, 0, at.name, axis_names[axis]);
        for (size_t k = 0; k < 3; ++k)
            r.fields[k] = new ui::EditField(this, this, pane(axis, static_cast<int>(k) + 1),
                                            at.fields[k], "", ui::msg::Nothing);
        // Messages 1 to 3 for Automatic and 4 to 6 for Log let ListenToMessage recover both the
        // axis and which box was clicked.
        r.automatic = new ui::CheckBox(this, pane(axis, 4), at.automatic, "Automatic", axis + 1);
        r.log = new ui::CheckBox(this, pane(axis, 5), at.log, "Log", axis + 4);
    }
}

void AxisScales::FinishCreateSelf() {
    w_ = &OutputWindow::GetOutW(this);
    for (int axis = 0; axis < 3; ++axis) {
        const AxisPanes& r = axes_[static_cast<size_t>(axis)];
        PlotScale s;
        s.automatic = false;
        // The scale goes into get_scale with automatic false; the boxes are then set quietly from
        // what comes back, and the listeners are added only after, so loading sends no messages.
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
    // The boxes' present states go into s before get_scale, so the scale asked for matches what
    // the user has ticked, not the window's stored flags.
    s.automatic = r.automatic->GetValue() != 0;
    s.log = r.log->GetValue() != 0;
    w_->get_scale(axis, s);
    // A zero division count blanks all three fields rather than showing a partial scale.
    if (s.ndiv == 0) {
        for (ui::EditField* f : r.fields) f->SetDescriptor("");
    } else {
        float_output(*r.fields[0], s.min, 6);
        float_output(*r.fields[1], s.max, 6);
        r.fields[2]->SetDescriptor(std::to_string(s.ndiv));
    }
    for (ui::EditField* f : r.fields) {
        // Fields lock only when the returned scale and the box both say automatic; if get_scale
        // reports a manual scale the user can still type.
        if (s.automatic && r.automatic->GetValue() != 0)
            f->Disable();
        else
            f->Enable();
    }
}

void AxisScales::ListenToMessage(ui::MessageT message, void*) {
    if (message < 1 || message > 6) return;
    // Messages 1 to 3 come from the Automatic boxes, 4 to 6 from the Log boxes: message 5 gives
    // axis 1, the left Y axis.
    const int axis = message <= 3 ? message - 1 : message - 4;
    const AxisPanes& r = axes_[static_cast<size_t>(axis)];
    const bool automatic = r.automatic->GetValue() != 0;
    // A Log toggle on a manual axis leaves the typed values alone; on an automatic axis the shown
    // figures are refreshed for the new log setting.
    if (message >= 4 && !automatic) return;
    set_field(axis);
    // Automatic was just turned off: the minimum is selected and takes the keyboard, so typing
    // replaces it.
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
            // Each record is reset first, so an automatic axis keeps only its two flags and the
            // default figures.
            s = PlotScale{};
            s.automatic = r.automatic->GetValue() != 0;
            s.log = r.log->GetValue() != 0;
            if (s.automatic) continue;
            // Any other exception from float_input becomes an InputError tied to that field, so
            // the report points at the field that failed.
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
            // Values beyond 1e9 in size, and NaN (the comparison is false), become 0 and fail the
            // range check below, and lround only gets values an int can hold. 2.6 rounds to 3;
            // 1e12 gives 0.
            const int ndiv = std::fabs(div) < 1e9 ? static_cast<int>(std::lround(div)) : 0;
            // Log scales need both ends positive; this is checked before the ordering so a zero
            // minimum gets its own message.
            if (s.log && lo <= 0)
                throw InputError(r.fields[0], "Minimum must be greater than zero");
            if (s.log && hi <= 0)
                throw InputError(r.fields[1], "Maximum must be greater than zero");
            // Written as a negation so a NaN bound fails too.
            if (!(lo < hi)) throw InputError(r.fields[1], "Maximum must be greater than minimum");
            if (ndiv < 1 || ndiv > 20)
                throw InputError(r.fields[2], "Number of divisions must be between 1 and 20");
            s.min = lo;
            s.max = hi;
            s.ndiv = ndiv;
        }
    } catch (const InputError& e) {
        // Only the first bad field is reported; axes before it already hold their new records in
        // scales_ when false is returned.
        e.report();
        return false;
    }
    return true;
}

void AxisScales::commit() {
    // Sends the records validate last built, including the default figures of automatic axes.
    for (int axis = 0; axis < 3; ++axis) w_->set_scale(axis, scales_[static_cast<size_t>(axis)]);
}

// ---- Labels

AxisLabels::AxisLabels(ui::View* super, ui::Commander* dialog)
    : TabDialogPanel(super, dialog, kAxisLabelsLayout, panel_frame()) {
    const LabelsFrames& f = labels_frames();
    for (int axis = 0; axis < 3; ++axis) {
        const LabelsFrames::Axis& at = f.axes[static_cast<size_t>(axis)];
        new ui::StaticText(this, 0, at.name, axis_names[axis]);
        labels_[static_cast<size_t>(axis)] =
            new ui::EditField(this, this, pane(axis, 1), at.field, "", ui::msg::Nothing);
        defaults_[static_cast<size_t>(axis)] =
            new ui::CheckBox(this, pane(axis, 2), at.use_default, "Default", axis + 1);
    }
}

void AxisLabels::FinishCreateSelf() {
    w_ = &OutputWindow::GetOutW(this);
    for (int axis = 0; axis < 3; ++axis) {
        // Set quietly before the listener is added, so loading does not run ListenToMessage.
        check(axis)->SetValueQuietly(w_->is_label_default(axis) ? 1 : 0);
        set_field(axis);
        check(axis)->AddListener(this);
    }
}

void AxisLabels::set_field(int axis) {
    const bool def = check(axis)->GetValue() != 0;
    // The field shows get_label's text for the box's state; with Default on the field is disabled
    // so that text cannot be edited.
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
    // Enabled here means Default was just turned off: the label is selected and gets the keyboard.
    if (field(axis)->IsEnabled()) {
        field(axis)->SelectAll();
        ui::Commander::SwitchTarget(field(axis));
    }
}

void AxisLabels::commit() {
    for (int axis = 0; axis < 3; ++axis) {
        // The field's text is used only when Default is off; otherwise the axis label is set back
        // to its default.
        if (check(axis)->GetValue() != 0)
            w_->set_label_default(axis);
        else
            w_->set_label(axis, field(axis)->GetDescriptor());
    }
}

// ---- Layouts

void register_axis_layouts() {
    // Builds the dialog window; the two panels come from the view layouts registered below, which
    // the constructor's add_panel calls name by id.
    ui::RegisterWindowLayout(kAxisSettingsLayout, [](ui::Commander* super) -> ui::WindowPane* {
        // The tab control holds the tab bar, the panel below it and a margin under the panel.
        constexpr int32_t W = dialog_rows::kLeft + kPanelW + dialog_rows::kRight;
        // Room for the tab bar and a margin under the panel, added to the taller panel's height.
        constexpr int32_t kTabBarAndMarginH = 40;
        ui::Column c = dialog_rows::column(W, 0);
        const gfx::Rect tabs = c.Next(kPanelW, panel_frame().height() + kTabBarAndMarginH);
        const gfx::Rect ok = dialog_rows::last_button(c, 90);

        auto* dlg = new AxisSettings(super, dialog_rows::centred(W, dialog_rows::height(c), 120));
        dlg->SetDescriptor("Axis Settings");
        // Uses the same pane id that the AxisSettings constructor passes to TabDialog.
        new ui::TabsControl(dlg, AxisSettings::tabs_pane, tabs, AxisSettings::tabs_pane);
        add_ok_cancel(*dlg, ok);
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
