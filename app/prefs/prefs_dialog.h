// The preferences dialog: four tabs (General, Flowchart, Graph Windows, Graph Buttons), each
// reading the preferences when it is first shown and writing them back on OK; after OK the open
// graph windows are brought up to date. It opens on the tab that was shown last.
//
// Two seams to other parts of the program:
// - Graph windows implement GraphPrefsListener; after OK every open window that does hears what
//   changed for it.
// - The flowchart link installs a FlowchartPrefsHook; after the Flowchart tab committed it is
//   called with the user icon folder, and sends the editor that folder and then the preferences.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/dialogs/tab_dialog.h"
#include "platform/ui/controls.h"
#include "storage/qdtypes.h"
#include "platform/gfx/port.h"

namespace tolvane {

class FontChooser;
class ItemListBox;
namespace ui {
class ColorSwatch;
}

// What an open graph window does when the graph preferences change.
class GraphPrefsListener {
public:
    virtual ~GraphPrefsListener() = default;
    // Rebuilds the button bar: with `restyle` every button is made anew in the new style and the
    // whole window redrawn, without it the buttons are placed again.
    virtual void update_graph_buttons(bool restyle) = 0;
    // Redraws the whole window from its runs.
    virtual void redraw_output_window() = 0;
    // Takes a new background colour and redraws.
    virtual void set_graph_background(const gfx::RGBColor& c) = 0;
};

// What a change of the graph preferences asks of every graph window.
struct GraphPrefsChange {
    bool restyle_buttons = false;  // the button style (bit 0x400) changed
    bool rebuild_buttons = false;  // only the hidden buttons changed
    bool redraw = false;           // bit 0x40 changed
    bool background = false;       // the graph or the table colour changed
};
struct GraphPrefs {
    int graph = 0;
    int hidden_buttons = 0;
    RGBColor graph_back, table_back;
};
GraphPrefsChange graph_prefs_change(const GraphPrefs& before, const GraphPrefs& after);
// Tells every open graph window of the change.
void apply_graph_prefs(const GraphPrefsChange& change);

// Called after the Flowchart tab committed, with the user icon folder (empty when there is none).
using FlowchartPrefsHook = std::function<void(const std::filesystem::path& userIconFolder)>;
void set_flowchart_prefs_hook(FlowchartPrefsHook hook);

class PrefsDialog : public TabDialog {
public:
    static constexpr int16_t kLayout = 145;
    static constexpr ui::PaneIDT kTabs = 50;
    // The tab shown last (0 General at start); the dialog opens on it.
    static int panel;

    // Runs the dialog modally; true when the user accepted.
    static bool Run(ui::Commander* owner);

    PrefsDialog(ui::Commander* owner, const ui::Rect& contentBounds);
    ~PrefsDialog() override;
    void done() override;

private:
    GraphPrefs before_;
};

// Panel layouts, in tab order.
namespace prefs_layout {
constexpr int16_t general = 146;
constexpr int16_t flowchart = 175;
constexpr int16_t graph_windows = 147;
constexpr int16_t graph_buttons = 148;
}  // namespace prefs_layout

class GeneralPrefs : public TabDialogPanel {
public:
    enum : ui::PaneIDT {
        check_new_document = 1,
        check_auto_recompile,
        check_ask_recompile,
        check_keep_solver,
        chooser_style
    };
    GeneralPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame);
    void commit() override;

protected:
    void FinishCreateSelf() override;

private:
    // The panes, set as they are built.
    std::array<ui::CheckBox*, 4> checks_{};  // panes 1 to 4
    FontChooser* chooser_ = nullptr;
};

// The flowchart editor's options; their meaning is the editor's.
class DiagramPrefs : public TabDialogPanel {
public:
    enum : ui::PaneIDT {
        radio_option_0 = 1,
        radio_option_1,
        radio_option_2,
        check_19,
        check_20,
        check_21,
        check_25,
        field_grid,
        field_distance,
        list_icons,
    };
    DiagramPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame);
    bool validate() override;
    void commit() override;

protected:
    void FinishCreateSelf() override;

private:
    ui::RadioGroup radios_;
    // The panes, set as they are built.
    std::array<ui::RadioButton*, 3> options_{};  // panes 1 to 3
    std::array<ui::CheckBox*, 4> checks_{};      // panes 4 to 7: tags 19, 20, 21 and 25
    ui::EditField* grid_ = nullptr;
    ui::EditField* distance_ = nullptr;
    ItemListBox* icons_ = nullptr;
};

class GraphWindowPrefs : public TabDialogPanel, public ui::Listener {
public:
    // The graph-flag bits of check boxes 1 to 9.
    static constexpr int mask[9] = {0x200, 0x100, 0x1, 0x2, 0x8, 0x10, 0x4, 0x80, 0x40};
    enum : ui::PaneIDT { swatch_graph = 10, swatch_table = 11, button_default_colors = 12 };
    GraphWindowPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame);
    void commit() override;
    void ListenToMessage(ui::MessageT message, void* param) override;

protected:
    void FinishCreateSelf() override;

private:
    void update_default_button();

    // The panes, set as they are built.
    std::array<ui::CheckBox*, 9> checks_{};  // panes 1 to 9, in the order of `mask`
    ui::ColorSwatch* graph_ = nullptr;
    ui::ColorSwatch* table_ = nullptr;
    ui::PushButton* defaults_ = nullptr;
};

class GraphButtonPrefs : public TabDialogPanel {
public:
    // Radio buttons 1 (small) and 2 (large, graph-flag bit 0x400); check boxes 10 to 24 show
    // buttons 0 to 14.
    enum : ui::PaneIDT { radio_small = 1, radio_large = 2, check_first_button = 10 };
    static constexpr int kButtons = 15;
    static constexpr int kLargeButtons = 0x400;
    GraphButtonPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame);
    void commit() override;

protected:
    void FinishCreateSelf() override;

private:
    ui::RadioGroup radios_;
    // The panes, set as they are built.
    ui::RadioButton* small_ = nullptr;
    ui::RadioButton* large_ = nullptr;
    std::array<ui::CheckBox*, kButtons> shown_{};  // panes 10 to 24
};

}  // namespace tolvane
