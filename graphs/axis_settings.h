// The axis dialog of a graph window: a "Scales" panel (minimum, maximum, divisions, automatic and
// logarithmic for the x, left y and right y axes) and a "Labels" panel (each axis's title, or its
// default). The panels are checked when the user leaves them and committed together on OK.
#pragma once

#include <array>

#include "app/dialogs/tab_dialog.h"
#include "results/plot/plot.h"

namespace tolvane {

class OutputWindow;

constexpr int16_t kAxisSettingsLayout = 135;
constexpr int16_t kAxisScalesLayout = 136;
constexpr int16_t kAxisLabelsLayout = 137;

class AxisSettings : public TabDialog {
public:
    enum : int { scales_panel = 0, labels_panel = 1 };
    static constexpr ui::PaneIDT tabs_pane = 50;
    // The panel shown first; it keeps the panel last shown when a dialog goes away.
    static int panel;

    AxisSettings(ui::Commander* owner, const gfx::Rect& bounds);
    ~AxisSettings() override;
    void done() override;
};

class AxisScales : public TabDialogPanel, public ui::Listener {
public:
    // Pane ids of axis i: 5i + 1 minimum, 5i + 2 maximum, 5i + 3 divisions, 5i + 4 automatic,
    // 5i + 5 logarithmic. The automatic box of axis i sends message i + 1, the logarithmic i + 4.
    static constexpr ui::PaneIDT pane(int axis, int k) { return 5 * axis + k; }

    AxisScales(ui::View* super, ui::Commander* dialog);
    void set_field(int axis);
    bool validate() override;
    void commit() override;
    void ListenToMessage(ui::MessageT message, void* param) override;
    const PlotScale& record(int axis) const { return scales_[static_cast<size_t>(axis)]; }

protected:
    void FinishCreateSelf() override;

private:
    // The panes of an axis: its minimum, maximum and divisions, and its two boxes.
    struct AxisPanes {
        std::array<ui::EditField*, 3> fields{};
        ui::CheckBox* automatic = nullptr;
        ui::CheckBox* log = nullptr;
    };
    std::array<AxisPanes, 3> axes_{};
    OutputWindow* w_ = nullptr;
    std::array<PlotScale, 3> scales_{};
};

class AxisLabels : public TabDialogPanel, public ui::Listener {
public:
    // Pane ids of axis i: 2i + 1 the label, 2i + 2 the default box (sending message i + 1).
    static constexpr ui::PaneIDT pane(int axis, int k) { return 2 * axis + k; }

    AxisLabels(ui::View* super, ui::Commander* dialog);
    void set_field(int axis);
    void commit() override;
    void ListenToMessage(ui::MessageT message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    ui::EditField* field(int axis) const { return labels_[static_cast<size_t>(axis)]; }
    ui::CheckBox* check(int axis) const { return defaults_[static_cast<size_t>(axis)]; }
    // Each axis's label and its default box.
    std::array<ui::EditField*, 3> labels_{};
    std::array<ui::CheckBox*, 3> defaults_{};
    OutputWindow* w_ = nullptr;
};

// Registers the dialog's and the panels' layouts.
void register_axis_layouts();

}  // namespace tolvane
