/*
 * Builds the four-panel preferences dialog and carries its choices into Prefs, the open graph
 * windows and the flowchart editor. Run registers the dialog's layout and each panel's view layout
 * once, then runs the dialog modally. Each panel loads Prefs into its controls in FinishCreateSelf
 * and writes them back in commit; the flowchart panel also validates its two number fields.
 * PrefsDialog takes a snapshot of the graph-related Prefs when it is built, and done compares it
 * with the values after the commits, so each open graph window is told only what changed. The
 * static panel remembers the last tab shown for the next run.
 */
#include "app/prefs/prefs_dialog.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "app/prefs/icon_folders.h"
#include "results/plot/drawing.h"
#include "app/dialogs/dialog_rows.h"
#include "app/dialogs/errors.h"
#include "app/dialogs/folders.h"
#include "app/dialogs/font_chooser.h"
#include "app/dialogs/list_box.h"
#include "app/prefs/prefs.h"
#include "app/prefs/share.h"
#include "platform/ui/application.h"
#include "platform/ui/color_swatch.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/rows.h"

namespace tolvane {

namespace {

// The panels' size: the tab control's content area.
constexpr int32_t kPanelW = 500, kPanelH = 360;
// The tab bar sits above the panel area; the tab control's rectangle covers both.
constexpr int32_t kTabBarH = 32;
constexpr int32_t kDialogMargin = 14;  // around the tab control and the buttons
// Inside a panel: its margins; a caption with its items indented below it, a check box or radio
// button a line; sections further apart.
constexpr int32_t kMargin = 18;
constexpr int32_t kCaptionH = 20, kCaptionGap = 6, kIndent = 12;
constexpr int32_t kItemH = 22, kItemGap = 2;
constexpr int32_t kSectionGap = 20;
constexpr int32_t kFieldH = 26, kRowGap = 8;

// The background colours of a new preferences record: light grey and light yellow.
const RGBColor c_default_graph = PREFS().graph_back;
const RGBColor c_default_table = PREFS().table_back;

// A function-local static exists before any set_flowchart_prefs_hook call, whatever order statics
// are set up in; while it is empty, commit sends nothing to the editor.
FlowchartPrefsHook& flowchart_hook() {
    static FlowchartPrefsHook h;
    return h;
}

// A row of the icon-folder list.
class TextItem : public ItemListBox::Item {
public:
    explicit TextItem(std::string t) : text_(std::move(t)) {}
    std::string operator()() const override { return text_; }

private:
    std::string text_;
};

// The text of the icon list's first row; committing that row stores an empty folder name.
const std::string default_icons = "default";

// The application's icon folder ("Custom Icons" in the shared folder).
std::filesystem::path icon_dir() {
    // Uses the application's folder when the top commander implements IconFolders; otherwise falls
    // back to the shared subfolder.
    if (auto* app = dynamic_cast<IconFolders*>(ui::Commander::GetTopCommander()))
        return app->get_icondir();
    return share_subfolder("Custom Icons");
}

ui::CheckBox* check(ui::View* v, ui::PaneIDT id, const ui::Rect& frame, const char* title) {
    return new ui::CheckBox(v, id, frame, title, id);
}

ui::StaticText* label(ui::View* v, const ui::Rect& frame, const char* text) {
    return new ui::StaticText(v, 0, frame, text);
}

// The rows of a panel: inside its margins, kRowGap apart.
ui::Column panel_column(const ui::Rect& frame) {
    return ui::Column(
        ui::InsideMargins(frame.width(), frame.height(), kMargin, kMargin, kMargin, kMargin),
        kRowGap);
}

// A caption in the column's next row; what it names follows close below.
ui::Rect caption(ui::Column& c, int32_t w) {
    const ui::Rect r = c.Next(w, kCaptionH);
    // Spacing of kCaptionGap minus kRowGap, that is -2, puts the next row 6 pixels below the
    // caption instead of 8.
    c.Space(kCaptionGap - kRowGap);
    return r;
}

// Leaves a section's space before the column's next row.
void new_section(ui::Column& c) { c.Space(kSectionGap - kRowGap); }

// The lines of check boxes or radio buttons below a caption: `counts[i]` lines in column i, the
// columns `w` wide and `gap` apart, indented; the panel's column goes on below the longest.
// Returns the frames column by column.
std::vector<std::vector<ui::Rect>> item_columns(ui::Column& c, std::initializer_list<int> counts,
                                                int32_t w, int32_t gap) {
    std::vector<std::vector<ui::Rect>> out;
    // Every item column starts at the same top; for example, counts {3, 4} give a three-line and a
    // four-line column side by side, and the panel continues below the four-line one.
    const int32_t top = c.Top();
    int32_t left = c.Area().left + kIndent, bottom = top;
    for (int n : counts) {
        ui::Column items(left, top, left + w, kItemGap);
        out.emplace_back();
        for (int i = 0; i < n; ++i) out.back().push_back(items.Next(w, kItemH));
        bottom = std::max(bottom, items.Bottom());
        // Each next column starts w plus gap to the right of the one before.
        left += w + gap;
    }
    c.Below(bottom);
    return out;
}

// A whole number typed in a field; nothing for anything else.
std::optional<long> whole_number(const std::string& text) {
    // Leading and trailing blanks are ignored; an empty field or one of only blanks gives nothing.
    std::size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    long v = 0;
    const char* first = text.data() + a;
    const char* last = text.data() + b + 1;
    auto [p, ec] = std::from_chars(first, last, v);
    // The whole trimmed text must be the number; for example, "12px" gives nothing because parsing
    // stops before "px", and so does a value too large for long.
    if (ec != std::errc() || p != last) return std::nullopt;
    return v;
}

void register_layouts() {
    // The flag makes registration run once per program run; later calls to Run reuse the
    // registered makers.
    static bool done = false;
    if (done) return;
    done = true;
    ui::RegisterWindowLayout(PrefsDialog::kLayout, [](ui::Commander* super) -> ui::WindowPane* {
        // The tab control, its tabs above the panels' area, and the buttons below it.
        ui::Column c(kDialogMargin, kDialogMargin, kDialogMargin + kPanelW, kDialogMargin);
        const ui::Rect tabs = c.Next(kPanelW, kTabBarH + kPanelH);
        // The OK and Cancel row is 28 high, its buttons placed from the right edge.
        const ui::Rect ok = c.NextRow(28).NextFromRight(96, 28);
        // The width adds one margin on each side of the panels; the height is the column's bottom
        // plus a bottom margin.
        const int32_t w = kPanelW + 2 * kDialogMargin, h = c.Bottom() + kDialogMargin;
        auto* dialog = new PrefsDialog(super, dialog_rows::centred(w, h));
        dialog->SetDescriptor("Preferences");
        new ui::TabsControl(dialog, PrefsDialog::kTabs, tabs, PrefsDialog::kTabs);
        add_ok_cancel(*dialog, ok);
        return dialog;
    });
    // All four panels share one frame at the origin, the size of the tab control's content area.
    const ui::Rect frame = ui::Rect::FromSize(0, 0, kPanelW, kPanelH);
    ui::RegisterViewLayout(prefs_layout::general,
                           [frame](ui::View* c, ui::Commander* s) -> ui::View* {
                               return new GeneralPrefs(c, s, frame);
                           });
    ui::RegisterViewLayout(prefs_layout::flowchart,
                           [frame](ui::View* c, ui::Commander* s) -> ui::View* {
                               return new DiagramPrefs(c, s, frame);
                           });
    ui::RegisterViewLayout(prefs_layout::graph_windows,
                           [frame](ui::View* c, ui::Commander* s) -> ui::View* {
                               return new GraphWindowPrefs(c, s, frame);
                           });
    ui::RegisterViewLayout(prefs_layout::graph_buttons,
                           [frame](ui::View* c, ui::Commander* s) -> ui::View* {
                               return new GraphButtonPrefs(c, s, frame);
                           });
}

}  // namespace

// ---- What the graph windows hear

GraphPrefsChange graph_prefs_change(const GraphPrefs& before, const GraphPrefs& after) {
    // Only these two bits of Prefs.graph are compared; changes to other graph flags are sent to no
    // open window.
    constexpr int kButtonStyle = 0x400, kRedraw = 0x40;
    GraphPrefsChange c;
    c.restyle_buttons = ((before.graph ^ after.graph) & kButtonStyle) != 0;
    // A restyle takes precedence: when both the style and the hidden buttons change, windows get
    // only update_graph_buttons(true).
    c.rebuild_buttons = !c.restyle_buttons && before.hidden_buttons != after.hidden_buttons;
    c.redraw = ((before.graph ^ after.graph) & kRedraw) != 0;
    c.background = before.graph_back != after.graph_back || before.table_back != after.table_back;
    return c;
}

void apply_graph_prefs(const GraphPrefsChange& c) {
    for (ui::WindowPane* w : ui::WindowPane::AllWindows()) {
        // Windows that are closing are skipped, and only windows that implement GraphPrefsListener
        // are told.
        if (w->IsClosing()) continue;
        auto* g = dynamic_cast<GraphPrefsListener*>(w);
        if (g == nullptr) continue;
        if (c.restyle_buttons)
            g->update_graph_buttons(true);
        else if (c.rebuild_buttons)
            g->update_graph_buttons(false);
        if (c.redraw) g->redraw_output_window();
        // A change of either colour triggers this call, which passes the current graph background.
        if (c.background) g->set_graph_background(ToPortColor(Prefs.graph_back));
    }
}

void set_flowchart_prefs_hook(FlowchartPrefsHook hook) { flowchart_hook() = std::move(hook); }

// ---- PrefsDialog

int PrefsDialog::panel = 0;

bool PrefsDialog::Run(ui::Commander* owner) {
    register_layouts();
    return DialogBox::DoModal(kLayout, owner) == msg::OK;
}

PrefsDialog::PrefsDialog(ui::Commander* owner, const ui::Rect& contentBounds)
    : TabDialog(owner, contentBounds, ui::wattr::Modal, kTabs),
      before_{Prefs.graph, Prefs.hidden_buttons, Prefs.graph_back, Prefs.table_back} {
    // The tabs are added in this order, and their indices are what panel stores.
    add_panel(prefs_layout::general, "General");
    add_panel(prefs_layout::flowchart, "Flowchart");
    add_panel(prefs_layout::graph_windows, "Graph Windows");
    add_panel(prefs_layout::graph_buttons, "Graph Buttons");
    current_ = panel;
}

PrefsDialog::~PrefsDialog() {
    // The current tab is saved whenever the dialog is destroyed, but only when a tab is current
    // (its index is not negative).
    if (current_index() >= 0) panel = current_index();
}

void PrefsDialog::done() {
    // When nothing graph-related changed, every flag is false and the windows are left alone.
    apply_graph_prefs(graph_prefs_change(before_, GraphPrefs{Prefs.graph, Prefs.hidden_buttons,
                                                             Prefs.graph_back, Prefs.table_back}));
}

// ---- General

GeneralPrefs::GeneralPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame)
    : TabDialogPanel(super, dialog, 0, frame) {
    ui::Column c = panel_column(frame);
    const int32_t w = c.Area().width();
    const char* titles[] = {"Open a new untitled model when Tolvane starts",
                            "Recompile changed equations automatically", "Ask before recompiling",
                            "Keep the progress dialog of a search open when it ends"};
    // The check boxes stack in their own column, kItemGap apart, which is closer than the panel's
    // rows; the panel continues below them.
    ui::Column lines(c.Area().left, c.Top(), c.Area().right, kItemGap);
    // The ids run from check_new_document in the order of titles and general_flags, so the three
    // lists must stay aligned.
    for (size_t i = 0; i < checks_.size(); ++i)
        checks_[i] = check(this, check_new_document + static_cast<ui::PaneIDT>(i),
                           lines.Next(w, kItemH), titles[i]);
    c.Below(lines.Bottom());
    new_section(c);
    label(this, caption(c, w), "Text style of new models:");
    chooser_ = new FontChooser(this, chooser_style, c.Next(320, 100));
}

namespace {
// The general flags of check boxes 1 to 4.
constexpr int general_flags[] = {PREFS::gen_new_document, PREFS::gen_auto_recompile,
                                 PREFS::gen_ask_recompile, PREFS::gen_keep_solver};
}  // namespace

void GeneralPrefs::FinishCreateSelf() {
    for (size_t i = 0; i < checks_.size(); ++i)
        checks_[i]->SetValueQuietly((Prefs.general & general_flags[i]) != 0 ? 1 : 0);
    chooser_->set_style(Prefs.text_style);
}

void GeneralPrefs::commit() {
    for (size_t i = 0; i < checks_.size(); ++i) {
        const int bit = general_flags[i];
        // Sets or clears one bit per box and leaves the other bits of Prefs.general untouched.
        Prefs.general = checks_[i]->GetValue() != 0 ? Prefs.general | bit : Prefs.general & ~bit;
    }
    const TextStyle s = chooser_->get_style();
    // Only the font and size are copied, so the face in Prefs.text_style is kept.
    Prefs.text_style.font = s.font;
    Prefs.text_style.size = s.size;
}

// ---- Flowchart

DiagramPrefs::DiagramPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame)
    : TabDialogPanel(super, dialog, 0, frame) {
    ui::Column c = panel_column(frame);
    // Two captions side by side, each with its choices below it.
    constexpr int32_t kHalfW = 220, kHalfGap = 24;
    // The two captions share one row, kHalfGap apart, and the space below them is pulled in like
    // caption's.
    ui::Row captions = c.NextRow(kCaptionH, kHalfGap);
    c.Space(kCaptionGap - kRowGap);
    label(this, captions.Next(kHalfW, kCaptionH), "Icon names:");
    label(this, captions.Next(kHalfW, kCaptionH), "Drawing:");
    // With the indent added to the gap, each item column lines up under its caption; the second
    // caption starts at 220+24=244, and its items start at 12+208+36=256.
    const auto items = item_columns(c, {3, 4}, kHalfW - kIndent, kHalfGap + kIndent);
    const char* places[] = {"Hidden", "Below the icons", "Beside the icons"};
    for (size_t i = 0; i < options_.size(); ++i) {
        const auto id = static_cast<ui::PaneIDT>(radio_option_0 + i);
        // Radio button i stands for the stored fc_option value i.
        options_[i] = new ui::RadioButton(this, id, items[0][i], places[i], id);
    }
    const char* drawing[] = {"Snap icons to the grid", "Show the grid", "Arrowheads on flows",
                             "Confirm deletions"};
    for (size_t i = 0; i < checks_.size(); ++i)
        checks_[i] = check(this, check_19 + static_cast<ui::PaneIDT>(i), items[1][i], drawing[i]);

    // The two distances, each a number of pixels.
    new_section(c);
    // Each row holds a label, an edit field limited to maxChars and the word "pixels"; 4
    // characters allow up to 1000 and 3 allow up to 100.
    auto pixels = [&](ui::PaneIDT id, const char* text, int16_t maxChars) {
        ui::Row r = c.NextRow(kFieldH, kRowGap);
        label(this, r.Next(230, 20, 4), text);
        auto* f =
            new ui::EditField(this, this, id, r.Next(70, kFieldH), "", ui::msg::Nothing, maxChars);
        label(this, r.Next(60, 20, 4), "pixels");
        return f;
    };
    grid_ = pixels(field_grid, "Grid spacing:", 4);
    distance_ = pixels(field_distance, "Max. text-to-owner distance:", 3);

    new_section(c);
    label(this, caption(c, 230), "Icon folder:");
    gfx::TextState t;
    t.size = 13;
    icons_ = new ItemListBox(this, list_icons, c.Rest(), t);
}

void DiagramPrefs::FinishCreateSelf() {
    for (size_t i = 0; i < options_.size(); ++i) {
        // The radio buttons are grouped here so that only one of them can be on; an fc_option
        // outside 0 to 2 leaves all three off.
        radios_.Add(options_[i]);
        options_[i]->SetValueQuietly(Prefs.fc_option == static_cast<int>(i) ? 1 : 0);
    }
    const bool flags[] = {Prefs.fc_19, Prefs.fc_20, Prefs.fc_21, Prefs.fc_25};
    for (size_t i = 0; i < checks_.size(); ++i) checks_[i]->SetValueQuietly(flags[i] ? 1 : 0);
    grid_->SetDescriptor(std::to_string(Prefs.fc_grid));
    distance_->SetDescriptor(std::to_string(Prefs.fc_distance));
    // The first row is always the default folder; any folders found follow it.
    icons_->add_item(new TextItem(default_icons), false);
    if (const std::filesystem::path icons = icon_dir(); !icons.empty()) {
        std::vector<std::string> found;
        find_prefixed_folders(icons, "", found);
        for (const std::string& n : found)
            if (!n.empty() && n[0] != '.') icons_->add_item(new TextItem(display_name(n)), false);
    }
    icons_->Refresh();
    // An empty stored name selects the first row.
    if (Prefs.icon_folder.empty()) {
        icons_->set_select(0);
        return;
    }
    // Compares each row's shown text with the stored name, which commit stores in the same form;
    // with no match, no row is selected here.
    for (int i = 0; i < icons_->count_items(); ++i)
        if ((*icons_->get_item(i))() == Prefs.icon_folder) {
            icons_->set_select(i);
            return;
        }
}

bool DiagramPrefs::validate() {
    struct Range {
        ui::EditField* field;
        long lo, hi;
        const char* message;
    };
    const Range ranges[] = {
        {grid_, 10, 1000, "Grid Spacing must be between 10 and 1000 pixels"},
        {distance_, 1, 100, "Max. Text-to-Owner Distance must be between 1 and 100 pixels"},
    };
    for (const Range& r : ranges) {
        const std::optional<long> v = whole_number(r.field->GetDescriptor());
        // Checks stop at the first bad field: for example, a grid of "5" is below 10, so the
        // message is reported on that field and the dialog does not commit.
        if (!v || *v < r.lo || *v > r.hi) {
            InputError(r.field, r.message).report();
            return false;
        }
    }
    return true;
}

void DiagramPrefs::commit() {
    for (size_t i = 0; i < options_.size(); ++i)
        if (options_[i]->GetValue() != 0) Prefs.fc_option = static_cast<int>(i);
    bool* flags[] = {&Prefs.fc_19, &Prefs.fc_20, &Prefs.fc_21, &Prefs.fc_25};
    for (size_t i = 0; i < checks_.size(); ++i) *flags[i] = checks_[i]->GetValue() != 0;
    auto number = [](ui::EditField* f, long lo, long hi, int old) {
        const std::optional<long> v = whole_number(f->GetDescriptor());
        // Text that cannot be read keeps the old value, and a readable number is clamped into the
        // range.
        return v ? static_cast<int>(std::clamp(*v, lo, hi)) : old;
    };
    Prefs.fc_grid = number(grid_, 10, 1000, Prefs.fc_grid);
    Prefs.fc_distance = number(distance_, 1, 100, Prefs.fc_distance);
    // Every commit clears fc_22.
    Prefs.fc_22 = false;
    // The first row stands for the icon folder itself, kept as an empty name.
    const int row = icons_->get_select();
    // Row 0, or no selection (a negative row), stores an empty name.
    Prefs.icon_folder = row >= 1 ? (*icons_->get_item(row))() : std::string();
    // The computed folder is a fallback; when the top commander provides IconFolders, the
    // application's choice replaces it.
    std::filesystem::path folder = user_icon_folder(icon_dir(), Prefs.icon_folder);
    if (auto* app = dynamic_cast<IconFolders*>(ui::Commander::GetTopCommander())) {
        app->set_usericondir(Prefs.icon_folder);
        folder = app->get_usericondir();
    }
    // Passes the user icon folder to the flowchart hook when one is installed.
    if (flowchart_hook()) flowchart_hook()(folder);
}

// ---- Graph windows

GraphWindowPrefs::GraphWindowPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame)
    : TabDialogPanel(super, dialog, 0, frame) {
    ui::Column c = panel_column(frame);
    label(this, caption(c, 400), "New graph windows show:");
    // Check boxes 1 to 9 in the order of `mask`, placed in two columns by topic.
    const auto columns = item_columns(c, {5, 4}, 220, 16);
    struct Box {
        ui::PaneIDT id;
        size_t column, line;
        const char* title;
    };
    static const Box boxes[] = {
        {1, 0, 0, "Open as a table"},
        {2, 0, 1, "Variable buttons"},
        {3, 0, 2, "Legend"},
        {4, 0, 3, "Parameter box"},
        {8, 0, 4, "Grid"},
        {5, 1, 0, "Cycle colors"},
        {6, 1, 1, "Cycle dash patterns"},
        {7, 1, 2, "Markers"},
        {9, 1, 3, "Datasets as points"},
    };
    // The check fails to compile when the table and checks_ differ in size.
    static_assert(std::size(boxes) == std::tuple_size_v<decltype(checks_)>);
    for (const Box& b : boxes)
        checks_[static_cast<size_t>(b.id - 1)] =
            check(this, b.id, columns[b.column][b.line], b.title);

    // The two colours, each a swatch with its label; the button that sets both back stands beside
    // the pair, in the middle of their height.
    new_section(c);
    label(this, caption(c, 400), "Background colors:");
    ui::Column swatches(c.Area().left + kIndent, c.Top(), c.Area().right, 10);
    auto swatch = [&](ui::PaneIDT id, const char* text, const char* title, const RGBColor& colour) {
        ui::Row r = swatches.NextRow(30, 6);
        label(this, r.Next(130, 20, 5), text);
        return new ui::ColorSwatch(this, id, r.Next(64, 30), title, id, ToPortColor(colour));
    };
    graph_ = swatch(swatch_graph, "Graphs:", "Graph Background", Prefs.graph_back);
    table_ = swatch(swatch_table, "Tables:", "Table Background", Prefs.table_back);
    constexpr int32_t kButtonH = 28;
    // The button is centred on the swatches' height; for example, swatches spanning 200 to 266
    // give a middle of 233, so the button spans 219 to 247.
    const int32_t middle = (swatches.Area().top + swatches.Bottom()) / 2;
    // The button's left edge lines up with the second column of check boxes.
    defaults_ = new ui::PushButton(
        this, button_default_colors,
        ui::Rect::FromSize(columns[1][0].left, middle - kButtonH / 2, 150, kButtonH),
        "Default Colors", button_default_colors);
}

void GraphWindowPrefs::FinishCreateSelf() {
    for (size_t i = 0; i < checks_.size(); ++i)
        checks_[i]->SetValueQuietly((Prefs.graph & mask[i]) != 0 ? 1 : 0);
    // Listening to both swatches and the button lets any colour change update the button's
    // enabling.
    for (ui::Control* c : {static_cast<ui::Control*>(graph_), static_cast<ui::Control*>(table_),
                           static_cast<ui::Control*>(defaults_)})
        c->AddListener(this);
    update_default_button();
}

void GraphWindowPrefs::update_default_button() {
    // The button is enabled while either colour differs from its default.
    set_enabled(defaults_, FromPortColor(graph_->GetColor()) != c_default_graph ||
                               FromPortColor(table_->GetColor()) != c_default_table);
}

void GraphWindowPrefs::ListenToMessage(ui::MessageT message, void*) {
    if (message == button_default_colors) {
        graph_->SetColor(ToPortColor(c_default_graph));
        table_->SetColor(ToPortColor(c_default_table));
    }
    // Runs for every message heard, including colour picks and the button's own reset.
    update_default_button();
}

void GraphWindowPrefs::commit() {
    for (size_t i = 0; i < checks_.size(); ++i)
        Prefs.graph = checks_[i]->GetValue() != 0 ? Prefs.graph | mask[i] : Prefs.graph & ~mask[i];
    Prefs.graph_back = FromPortColor(graph_->GetColor());
    Prefs.table_back = FromPortColor(table_->GetColor());
}

// ---- Graph buttons

GraphButtonPrefs::GraphButtonPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame)
    : TabDialogPanel(super, dialog, 0, frame) {
    ui::Column c = panel_column(frame);
    ui::Row size = c.NextRow(kItemH, 10);
    label(this, size.Next(120, 20, 3), "Button size:");
    small_ = new ui::RadioButton(this, radio_small, size.Next(100, kItemH), "Small", radio_small);
    large_ = new ui::RadioButton(this, radio_large, size.Next(100, kItemH), "Large", radio_large);

    // Buttons 0 to 14 of a graph window, in the order of its button bar, five to a column.
    static const char* const titles[kButtons] = {
        "Run",     "Lock",           "Overlay",  "Table",        "FFT",
        "Legend",  "Parameters",     "Trigger",  "Markers",      "Grid",
        "Readout", "Initial values", "Zoom out", "Cycle colors", "Cycle dashes",
    };
    new_section(c);
    label(this, caption(c, 400), "Buttons shown in graph windows:");
    constexpr size_t kPerColumn = 5;
    const auto columns = item_columns(c, {kPerColumn, kPerColumn, kPerColumn}, 146, 8);
    for (size_t i = 0; i < shown_.size(); ++i)
        shown_[i] = check(this, check_first_button + static_cast<ui::PaneIDT>(i),
                          columns[i / kPerColumn][i % kPerColumn], titles[i]);
}

void GraphButtonPrefs::FinishCreateSelf() {
    // The kLargeButtons bit of Prefs.graph selects the Large radio button; when it is clear, Small
    // is on.
    const bool isLarge = (Prefs.graph & kLargeButtons) != 0;
    small_->SetValueQuietly(isLarge ? 0 : 1);
    large_->SetValueQuietly(isLarge ? 1 : 0);
    radios_.Add(small_);
    radios_.Add(large_);
    for (size_t i = 0; i < shown_.size(); ++i)
        shown_[i]->SetValueQuietly((Prefs.hidden_buttons & (1 << i)) == 0 ? 1 : 0);
}

void GraphButtonPrefs::commit() {
    Prefs.graph =
        large_->GetValue() != 0 ? Prefs.graph | kLargeButtons : Prefs.graph & ~kLargeButtons;
    for (size_t i = 0; i < shown_.size(); ++i) {
        const int bit = 1 << i;
        Prefs.hidden_buttons =
            shown_[i]->GetValue() != 0 ? Prefs.hidden_buttons & ~bit : Prefs.hidden_buttons | bit;
    }
}

}  // namespace tolvane
