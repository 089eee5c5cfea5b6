#include "app/prefs/prefs_dialog.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "app/prefs/icon_folders.h"
#include "results/plot/drawing.h"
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

namespace tolvane {

namespace {

// The panels' size: the tab control's content area.
constexpr int32_t kPanelW = 500, kPanelH = 360;
constexpr int32_t kTabBarH = 32;
constexpr int32_t kMargin = 18;  // inside a panel
constexpr int32_t kRowH = 24;    // one check box or radio button

// The background colours of a new preferences record: light grey and light yellow.
const RGBColor c_default_graph = PREFS().graph_back;
const RGBColor c_default_table = PREFS().table_back;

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

const std::string default_icons = "default";

// The application's icon folder ("Custom Icons" in the shared folder).
std::filesystem::path icon_dir() {
    if (auto* app = dynamic_cast<IconFolders*>(ui::Commander::GetTopCommander()))
        return app->get_icondir();
    return share_subfolder("Custom Icons");
}

ui::CheckBox* check(ui::View* v, ui::PaneIDT id, int32_t x, int32_t y, int32_t w,
                    const char* title) {
    return new ui::CheckBox(v, id, ui::Rect::FromSize(x, y, w, 22), title, id);
}

ui::StaticText* label(ui::View* v, int32_t x, int32_t y, int32_t w, const char* text) {
    return new ui::StaticText(v, 0, ui::Rect::FromSize(x, y, w, 20), text);
}

void set_check(ui::View* v, ui::PaneIDT id, bool on) {
    if (auto* c = v->FindPane<ui::CheckBox>(id)) c->SetValueQuietly(on ? 1 : 0);
}

bool checked(ui::View* v, ui::PaneIDT id) {
    auto* c = v->FindPane<ui::Control>(id);
    return c != nullptr && c->GetValue() != 0;
}

// A whole number typed in a field; nothing for anything else.
std::optional<long> whole_number(const std::string& text) {
    std::size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    long v = 0;
    const char* first = text.data() + a;
    const char* last = text.data() + b + 1;
    auto [p, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || p != last) return std::nullopt;
    return v;
}

void register_layouts() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::RegisterWindowLayout(PrefsDialog::kLayout, [](ui::Commander* super) -> ui::WindowPane* {
        constexpr int32_t kW = kPanelW + 2 * 14, kH = kPanelH + kTabBarH + 14 + 56;
        const ui::Rect d = ui::DesktopBounds();
        auto* w = new PrefsDialog(
            super, ui::Rect::FromSize(d.left + (d.width() - kW) / 2,
                                      d.top + std::max(20, (d.height() - kH) / 3), kW, kH));
        w->SetDescriptor("Preferences");
        new ui::TabsControl(w, PrefsDialog::kTabs,
                            ui::Rect::FromSize(14, 14, kPanelW, kPanelH + kTabBarH),
                            PrefsDialog::kTabs);
        add_ok_cancel(*w, ui::Rect::FromSize(kW - 14 - 96, kH - 14 - 28, 96, 28));
        return w;
    });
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
    constexpr int kButtonStyle = 0x400, kRedraw = 0x40;
    GraphPrefsChange c;
    c.restyle_buttons = ((before.graph ^ after.graph) & kButtonStyle) != 0;
    c.rebuild_buttons = !c.restyle_buttons && before.hidden_buttons != after.hidden_buttons;
    c.redraw = ((before.graph ^ after.graph) & kRedraw) != 0;
    c.background = before.graph_back != after.graph_back || before.table_back != after.table_back;
    return c;
}

void apply_graph_prefs(const GraphPrefsChange& c) {
    for (ui::WindowPane* w : ui::WindowPane::AllWindows()) {
        if (w->IsClosing()) continue;
        auto* g = dynamic_cast<GraphPrefsListener*>(w);
        if (g == nullptr) continue;
        if (c.restyle_buttons)
            g->update_graph_buttons(true);
        else if (c.rebuild_buttons)
            g->update_graph_buttons(false);
        if (c.redraw) g->redraw_output_window();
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
    add_panel(prefs_layout::general, "General");
    add_panel(prefs_layout::flowchart, "Flowchart");
    add_panel(prefs_layout::graph_windows, "Graph Windows");
    add_panel(prefs_layout::graph_buttons, "Graph Buttons");
    current_ = panel;
}

PrefsDialog::~PrefsDialog() {
    if (current_index() >= 0) panel = current_index();
}

void PrefsDialog::done() {
    apply_graph_prefs(graph_prefs_change(before_, GraphPrefs{Prefs.graph, Prefs.hidden_buttons,
                                                             Prefs.graph_back, Prefs.table_back}));
}

// ---- General

GeneralPrefs::GeneralPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame)
    : TabDialogPanel(super, dialog, 0, frame) {
    const int32_t w = frame.width() - 2 * kMargin;
    int32_t y = kMargin;
    check(this, check_new_document, kMargin, y, w, "Open a new untitled model when Tolvane starts");
    check(this, check_auto_recompile, kMargin, y += kRowH + 4, w,
          "Recompile changed equations automatically");
    check(this, check_ask_recompile, kMargin, y += kRowH + 4, w, "Ask before recompiling");
    check(this, check_keep_solver, kMargin, y += kRowH + 4, w,
          "Keep the progress dialog of a search open when it ends");
    label(this, kMargin, y += kRowH + 22, w, "Text style of new models:");
    new FontChooser(this, chooser_style, ui::Rect::FromSize(kMargin, y + 26, 320, 100));
}

void GeneralPrefs::FinishCreateSelf() {
    set_check(this, check_new_document, Prefs.general & PREFS::gen_new_document);
    set_check(this, check_auto_recompile, Prefs.general & PREFS::gen_auto_recompile);
    set_check(this, check_ask_recompile, Prefs.general & PREFS::gen_ask_recompile);
    set_check(this, check_keep_solver, Prefs.general & PREFS::gen_keep_solver);
    if (auto* c = FindPane<FontChooser>(chooser_style)) c->set_style(Prefs.text_style);
}

void GeneralPrefs::commit() {
    const std::pair<ui::PaneIDT, int> flags[] = {{check_new_document, PREFS::gen_new_document},
                                                 {check_auto_recompile, PREFS::gen_auto_recompile},
                                                 {check_ask_recompile, PREFS::gen_ask_recompile},
                                                 {check_keep_solver, PREFS::gen_keep_solver}};
    for (auto [id, bit] : flags)
        Prefs.general = checked(this, id) ? Prefs.general | bit : Prefs.general & ~bit;
    if (auto* c = FindPane<FontChooser>(chooser_style)) {
        const TextStyle s = c->get_style();
        Prefs.text_style.font = s.font;
        Prefs.text_style.size = s.size;
    }
}

// ---- Flowchart

DiagramPrefs::DiagramPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame)
    : TabDialogPanel(super, dialog, 0, frame) {
    const int32_t col2 = 262;
    int32_t y = kMargin;
    label(this, kMargin, y, 220, "Icon names:");
    const char* places[] = {"Hidden", "Below the icons", "Beside the icons"};
    for (int i = 0; i < 3; ++i)
        new ui::RadioButton(this, radio_option_0 + i,
                            ui::Rect::FromSize(kMargin + 12, y + 24 + kRowH * i, 210, 22),
                            places[i], radio_option_0 + i);
    label(this, col2, y, 220, "Drawing:");
    check(this, check_19, col2 + 12, y + 24, 220, "Snap icons to the grid");
    check(this, check_20, col2 + 12, y + 24 + kRowH, 220, "Show the grid");
    check(this, check_21, col2 + 12, y + 24 + 2 * kRowH, 220, "Arrowheads on flows");
    check(this, check_25, col2 + 12, y + 24 + 3 * kRowH, 220, "Confirm deletions");

    y += 24 + 4 * kRowH + 16;
    const int32_t fieldX = kMargin + 238;
    label(this, kMargin, y + 4, 232, "Grid spacing:");
    new ui::EditField(this, this, field_grid, ui::Rect::FromSize(fieldX, y, 70, 26), "",
                      ui::msg::Nothing, 4);
    label(this, fieldX + 78, y + 4, 60, "pixels");
    y += 34;
    label(this, kMargin, y + 4, 232, "Max. text-to-owner distance:");
    new ui::EditField(this, this, field_distance, ui::Rect::FromSize(fieldX, y, 70, 26), "",
                      ui::msg::Nothing, 3);
    label(this, fieldX + 78, y + 4, 60, "pixels");

    y += 42;
    label(this, kMargin, y, 232, "Icon folder:");
    gfx::TextState t;
    t.size = 13;
    new ItemListBox(this, list_icons,
                    ui::Rect{y + 24, kMargin, frame.height() - kMargin, frame.width() - kMargin},
                    t);
}

ItemListBox* DiagramPrefs::list() const {
    return const_cast<DiagramPrefs*>(this)->FindPane<ItemListBox>(list_icons);
}

void DiagramPrefs::FinishCreateSelf() {
    for (int i = 0; i < 3; ++i)
        if (auto* r = FindPane<ui::RadioButton>(radio_option_0 + i)) {
            radios_.Add(r);
            r->SetValueQuietly(Prefs.fc_option == i ? 1 : 0);
        }
    set_check(this, check_19, Prefs.fc_19);
    set_check(this, check_20, Prefs.fc_20);
    set_check(this, check_21, Prefs.fc_21);
    set_check(this, check_25, Prefs.fc_25);
    if (auto* f = FindPane<ui::EditField>(field_grid))
        f->SetDescriptor(std::to_string(Prefs.fc_grid));
    if (auto* f = FindPane<ui::EditField>(field_distance))
        f->SetDescriptor(std::to_string(Prefs.fc_distance));
    ItemListBox* l = list();
    if (l == nullptr) return;
    l->add_item(new TextItem(default_icons), false);
    if (const std::filesystem::path icons = icon_dir(); !icons.empty()) {
        std::vector<std::string> found;
        find_prefixed_folders(icons, "", found);
        for (const std::string& n : found)
            if (!n.empty() && n[0] != '.') l->add_item(new TextItem(display_name(n)), false);
    }
    l->Refresh();
    if (Prefs.icon_folder.empty()) {
        l->set_select(0);
        return;
    }
    for (int i = 0; i < l->count_items(); ++i)
        if ((*l->get_item(i))() == Prefs.icon_folder) {
            l->set_select(i);
            return;
        }
}

bool DiagramPrefs::validate() {
    struct Range {
        ui::PaneIDT field;
        long lo, hi;
        const char* message;
    };
    static const Range ranges[] = {
        {field_grid, 10, 1000, "Grid Spacing must be between 10 and 1000 pixels"},
        {field_distance, 1, 100, "Max. Text-to-Owner Distance must be between 1 and 100 pixels"},
    };
    for (const Range& r : ranges) {
        auto* f = FindPane<ui::EditField>(r.field);
        if (f == nullptr) continue;
        const std::optional<long> v = whole_number(f->GetDescriptor());
        if (!v || *v < r.lo || *v > r.hi) {
            InputError(f, r.message).report();
            return false;
        }
    }
    return true;
}

void DiagramPrefs::commit() {
    for (int i = 0; i < 3; ++i)
        if (checked(this, radio_option_0 + i)) Prefs.fc_option = i;
    Prefs.fc_19 = checked(this, check_19);
    Prefs.fc_20 = checked(this, check_20);
    Prefs.fc_21 = checked(this, check_21);
    Prefs.fc_25 = checked(this, check_25);
    auto number = [&](ui::PaneIDT id, long lo, long hi, int old) {
        auto* f = FindPane<ui::EditField>(id);
        const std::optional<long> v =
            f != nullptr ? whole_number(f->GetDescriptor()) : std::nullopt;
        return v ? static_cast<int>(std::clamp(*v, lo, hi)) : old;
    };
    Prefs.fc_grid = number(field_grid, 10, 1000, Prefs.fc_grid);
    Prefs.fc_distance = number(field_distance, 1, 100, Prefs.fc_distance);
    Prefs.fc_22 = false;
    // The first row stands for the icon folder itself, kept as an empty name.
    ItemListBox* l = list();
    const int row = l != nullptr ? l->get_select() : -1;
    Prefs.icon_folder = row >= 1 ? (*l->get_item(row))() : std::string();
    std::filesystem::path folder = user_icon_folder(icon_dir(), Prefs.icon_folder);
    if (auto* app = dynamic_cast<IconFolders*>(ui::Commander::GetTopCommander())) {
        app->set_usericondir(Prefs.icon_folder);
        folder = app->get_usericondir();
    }
    if (flowchart_hook()) flowchart_hook()(folder);
}

// ---- Graph windows

GraphWindowPrefs::GraphWindowPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame)
    : TabDialogPanel(super, dialog, 0, frame) {
    // Check boxes 1 to 9 in the order of `mask`; placed in two columns by topic.
    struct Box {
        ui::PaneIDT id;
        int column, row;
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
    label(this, kMargin, kMargin, 400, "New graph windows show:");
    for (const Box& b : boxes)
        check(this, b.id, kMargin + 12 + 236 * b.column, kMargin + 26 + kRowH * b.row, 220,
              b.title);

    int32_t y = kMargin + 26 + 5 * kRowH + 26;
    label(this, kMargin, y, 400, "Background colors:");
    y += 30;
    label(this, kMargin + 12, y + 6, 130, "Graphs:");
    new ui::ColorSwatch(this, swatch_graph, ui::Rect::FromSize(kMargin + 148, y, 64, 30),
                        "Graph Background", swatch_graph, ToPortColor(Prefs.graph_back));
    y += 40;
    label(this, kMargin + 12, y + 6, 130, "Tables:");
    new ui::ColorSwatch(this, swatch_table, ui::Rect::FromSize(kMargin + 148, y, 64, 30),
                        "Table Background", swatch_table, ToPortColor(Prefs.table_back));
    new ui::PushButton(this, button_default_colors,
                       ui::Rect::FromSize(kMargin + 236, y - 20, 150, 28), "Default Colors",
                       button_default_colors);
}

void GraphWindowPrefs::FinishCreateSelf() {
    for (int i = 0; i < 9; ++i) set_check(this, i + 1, (Prefs.graph & mask[i]) != 0);
    for (ui::PaneIDT id : {swatch_graph, swatch_table, button_default_colors})
        if (auto* b = FindPane<ui::Control>(id)) b->AddListener(this);
    update_default_button();
}

void GraphWindowPrefs::update_default_button() {
    auto* g = FindPane<ui::ColorSwatch>(swatch_graph);
    auto* t = FindPane<ui::ColorSwatch>(swatch_table);
    ui::Pane* b = FindPaneByID(button_default_colors);
    if (g == nullptr || t == nullptr || b == nullptr) return;
    (FromPortColor(g->GetColor()) != c_default_graph ||
     FromPortColor(t->GetColor()) != c_default_table)
        ? b->Enable()
        : b->Disable();
}

void GraphWindowPrefs::ListenToMessage(ui::MessageT message, void*) {
    if (message == button_default_colors) {
        if (auto* g = FindPane<ui::ColorSwatch>(swatch_graph))
            g->SetColor(ToPortColor(c_default_graph));
        if (auto* t = FindPane<ui::ColorSwatch>(swatch_table))
            t->SetColor(ToPortColor(c_default_table));
    }
    update_default_button();
}

void GraphWindowPrefs::commit() {
    for (int i = 0; i < 9; ++i)
        Prefs.graph = checked(this, i + 1) ? Prefs.graph | mask[i] : Prefs.graph & ~mask[i];
    if (auto* g = FindPane<ui::ColorSwatch>(swatch_graph))
        Prefs.graph_back = FromPortColor(g->GetColor());
    if (auto* t = FindPane<ui::ColorSwatch>(swatch_table))
        Prefs.table_back = FromPortColor(t->GetColor());
}

// ---- Graph buttons

GraphButtonPrefs::GraphButtonPrefs(ui::View* super, ui::Commander* dialog, const ui::Rect& frame)
    : TabDialogPanel(super, dialog, 0, frame) {
    label(this, kMargin, kMargin, 200, "Button size:");
    new ui::RadioButton(this, radio_small, ui::Rect::FromSize(kMargin + 130, kMargin - 1, 100, 22),
                        "Small", radio_small);
    new ui::RadioButton(this, radio_large, ui::Rect::FromSize(kMargin + 240, kMargin - 1, 100, 22),
                        "Large", radio_large);
    // Buttons 0 to 14 of a graph window, in the order of its button bar.
    static const char* const titles[kButtons] = {
        "Run",     "Lock",           "Overlay",  "Table",        "FFT",
        "Legend",  "Parameters",     "Trigger",  "Markers",      "Grid",
        "Readout", "Initial values", "Zoom out", "Cycle colors", "Cycle dashes",
    };
    label(this, kMargin, kMargin + 44, 400, "Buttons shown in graph windows:");
    const int32_t top = kMargin + 70, colW = 154;
    for (int i = 0; i < kButtons; ++i)
        check(this, check_first_button + i, kMargin + 12 + colW * (i / 5), top + kRowH * (i % 5),
              colW - 8, titles[i]);
}

void GraphButtonPrefs::FinishCreateSelf() {
    auto* small = FindPane<ui::RadioButton>(radio_small);
    auto* large = FindPane<ui::RadioButton>(radio_large);
    if (small != nullptr && large != nullptr) {
        const bool isLarge = (Prefs.graph & kLargeButtons) != 0;
        small->SetValueQuietly(isLarge ? 0 : 1);
        large->SetValueQuietly(isLarge ? 1 : 0);
        radios_.Add(small);
        radios_.Add(large);
    }
    for (int i = 0; i < kButtons; ++i)
        set_check(this, check_first_button + i, (Prefs.hidden_buttons & (1 << i)) == 0);
}

void GraphButtonPrefs::commit() {
    Prefs.graph =
        checked(this, radio_large) ? Prefs.graph | kLargeButtons : Prefs.graph & ~kLargeButtons;
    for (int i = 0; i < kButtons; ++i) {
        const int bit = 1 << i;
        Prefs.hidden_buttons = checked(this, check_first_button + i) ? Prefs.hidden_buttons & ~bit
                                                                     : Prefs.hidden_buttons | bit;
    }
}

}  // namespace tolvane
