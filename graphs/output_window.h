// The graph window of a model document: the runs handed to it, the variables it plots and its
// display flags, turned into curves of the plot engine or, in table mode, into the columns of its
// table view.
//
// output_window.cpp: which runs the window keeps, curves and their styles and names, axis labels,
// the title, the run-information strip, the legend and the parameter box, drawing, the copy of a
// window. output_controls.cpp: the button bar and the variable buttons, the mouse (zoom band,
// readout, dragging the legend and the parameter box), the zoom stacks, the window's commands,
// export of the graph (picture file, clipboard, drag) and printing.
//
// The plot and the table are built lazily: every change that affects them calls
// redraw_output_window, which clears them; the next draw builds them again.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/prefs/prefs_dialog.h"
#include "app/printing/printable.h"
#include "app/dialogs/window.h"
#include "engine/rcptr.h"
#include "results/graph_state.h"
#include "results/plot/plot.h"
#include "results/runinfo.h"
#include "graphs/drag_source.h"

namespace tolvane {

class BevelButton;
class Readout;
class TableView;
class TolvaneDoc;
struct ParmInfo;

// One y variable of a graph window: visible on the left axis unless told otherwise.
struct OutVar {
    VarID id;
    bool visible = true;
    bool right = false;

    OutVar() = default;
    explicit OutVar(const VarID& v) : id(v) {}
    friend bool operator==(const OutVar&, const OutVar&) = default;
};

// The graph buttons, by number (button v sends message -(v + 1)).
enum GraphButton : int {
    gb_run = 0,
    gb_lock,
    gb_overlay,
    gb_table,
    gb_fft,
    gb_legend,
    gb_params,
    gb_trigger,
    gb_markers,
    gb_grid,
    gb_readout,
    gb_initcond,
    gb_zoomout,
    gb_color,
    gb_dash,
    gb_nullclines,
    gb_count
};

// Layouts and dialogs of the graph window.
constexpr int16_t kGraphWindowLayout = 132;
constexpr int16_t kConfirmCloseGraph = 155;  // OK (900), Cancel (901)
constexpr int16_t kGraphFormats = 130;       // Save Graph As: our picture, PNG
// Pane ids inside a graph window.
constexpr ui::PaneIDT kTablePane = 1;
constexpr ui::PaneIDT kGraphButtonPane = 200;  // + button number
constexpr ui::PaneIDT kVarButtonPane = 1000;   // + variable index
// Message of variable button i: 1000 + i.
constexpr ui::MessageT kVarButtonMessage = 1000;

class OutputWindow : public Window,
                     public Printable,
                     public ui::Listener,
                     public DragSource,
                     public GraphPrefsListener {
public:
    // One view of the three axes, and the four zoom stacks (results/graph_state.h).
    using ZoomScale = tolvane::ZoomScale;
    using ZoomView = tolvane::ZoomView;
    static constexpr ZoomView zv_normal = tolvane::zv_normal, zv_fft = tolvane::zv_fft,
                              zv_nullclines = tolvane::zv_nullclines,
                              zv_trigger = tolvane::zv_trigger, zv_count = tolvane::zv_count;

    // Plot objects: the legend and the parameter box.
    enum PObjKind : int { po_legend = 0, po_params = 1 };
    struct PObj {
        float fx = 0.5f, fy = 0.5f;  // centre as fractions of the frame's width and height
        gfx::Rect rect;              // where it was last placed
        bool visible = false;
        gfx::RGBColor back;
    };

    // An empty window of the document at `bounds` (global content coordinates), hidden. The
    // document keeps it in its graph-window list from here on.
    OutputWindow(TolvaneDoc& doc, const gfx::Rect& bounds);
    ~OutputWindow() override;

    // The graph window of a pane: its window, then the commander chain. Throws std::runtime_error
    // "GetOutW: LCommander not found" or "GetOutW: OutputWindow not found".
    static OutputWindow& GetOutW(const ui::Pane* pane);
    // Where the n-th graph window of a document opens (content bounds).
    static gfx::Rect DefaultBounds(int n);

    TolvaneDoc& doc() const { return *doc_; }

    // Accessors.
    int get_xvar() const { return xvar_; }
    void set_xvar(int x) { xvar_ = x; }
    // The parameter of a parameter-plot window (null for a window over time or a variable).
    const ParmInfo* get_ivar() const;
    // Makes the window a parameter plot of p (null: over time) and rebuilds the graph buttons.
    void set_ivar(const ParmInfo* p);
    bool is_pplot() const { return !ivar_name_.empty(); }
    const std::vector<OutVar>& get_yvars() const { return yvars_; }
    void set_yvars(const std::vector<OutVar>& v) { yvars_ = v; }
    unsigned get_flags() const { return flags_; }
    bool is_overlay() const { return (flags_ & gf_overlay) != 0; }
    void set_overlay(bool on);
    bool is_lock() const { return (flags_ & gf_lock) != 0; }
    void set_lock(bool on);
    bool is_fft() const { return (flags_ & gf_fft) != 0; }
    bool is_table() const { return (flags_ & gf_table) != 0; }
    bool is_readout() const { return (flags_ & (gf_readout | gf_initcond)) != 0; }
    bool runs_exist() const { return !runs_.empty(); }
    const std::vector<RCPtr<RunInfo>>& get_runs() const { return runs_; }
    void clear_runs();
    // Axis 0 x, 1 left y, 2 right y. get_scale with s.automatic set gives the automatic scale for
    // s.log, otherwise the current scale.
    void get_scale(int axis, PlotScale& s);
    void set_scale(int axis, const PlotScale& s);
    PlotObj* get_plot() const { return plot_.get(); }
    // The plot's data area as last drawn (window coordinates).
    gfx::Rect get_rdata() const { return plot_->data; }
    const PObj& get_pobj(int k) const { return pobj_[k]; }
    TableView* get_table() const { return table_; }
    Readout& get_readout() const { return *readout_; }
    // The graph area (window coordinates) and the rectangle the plot is drawn into.
    const gfx::Rect& graph_area() const { return graph_area_; }
    gfx::Rect plot_rect() const { return graph_area_.inset(4, 4); }

    // Runs.
    // Takes a run unless the window is locked or plots against another x; without keep (and
    // outside overlay mode) the kept runs go first. With redraw the window shows it at once.
    bool save_run(const RCPtr<RunInfo>& run, bool keep, bool redraw);
    // The number the next run would get in this window.
    int calc_irun(int x, bool overlay) const;
    bool discard_run(const RCPtr<RunInfo>& run);
    // Not all: the source's last run; all: every run of the source (this window: all its runs).
    void discard_runs(const OutputWindow& source, bool all);
    // A run of a batch shown at once: after the first, only its curves and the strip that names
    // it are drawn (runs that follow each other faster than the screen can show them are drawn
    // together when the batch ends); incremental_clear takes back what those calls added.
    void incremental_save(const RCPtr<RunInfo>& run);
    void incremental_clear(bool redraw);
    // Asks before closing when some runs are held by this window alone; false keeps it open.
    bool confirm_close();
    // The run numbers ("Runs 1-4"); false when there are none. only_unshared: runs held by this
    // window alone.
    bool get_run_numbers(bool only_unshared, std::string& text) const;

    // Rebuilds the variable buttons, redraws (with the strip) and updates the title.
    void rebuild();
    // A dataset shown by the window changed (or went): the window follows.
    void rebuild_dataset(int id);

    // Axis labels (0 x, 1 left y, 2 right y): a custom label unless only the default is asked.
    std::string get_label(int axis, bool default_only) const;
    void set_label(int axis, const std::string& s);
    void set_label_default(int axis);
    bool is_label_default(int axis) const {
        return !labels_[static_cast<size_t>(axis)].has_value();
    }

    const std::string* ContentName() const override;
    // Makes the title again and shows it.
    void update_title();

    // Clears the plot and the table and redraws; info: the run-information strip too.
    void redraw_output_window(bool info);
    // The graph preferences changed (GraphPrefsListener): the window is drawn again from its
    // runs; set_graph_background first takes the new graph colour, and the table view the
    // preferences' table colour.
    void redraw_output_window() override { redraw_output_window(true); }
    void set_graph_background(const gfx::RGBColor& c) override;
    // Builds what is missing and schedules the redraw.
    void inval_data(bool info);
    // The window as it would be with its runs and variables kept but nothing shared: a copy
    // (unlocked when asked), shown.
    OutputWindow* clone(bool unlock);

    // Saved state (output_state.cpp): the window's own state inside the document's model-state
    // string. Restoring resolves every name against the document's compiled model and rebuilds
    // the window; stream errors propagate after what was read before them is applied.
    void save_state(State::OutStream& s);
    void restore_state(State::InStream& s);
    // The same state as data, and applying it (buttons, title, table view and redraw follow).
    GraphState get_state();
    void set_state(const GraphState& g);

    // Zoom stacks (output_controls.cpp).
    ZoomView current_view() const;
    const std::vector<ZoomScale>& zoom_stack(ZoomView v) const { return zoom_[v]; }
    void push_zoomscale();
    void pop_zoomscale();
    // The scales on screen as a zoom entry, and setting them from one (no redraw).
    ZoomScale view_zoomscale();
    void apply_zoomscale(const ZoomScale& z);
    // Zooms axis (0 x, 1 left y, 2 right y) to the pixels p1 (its min end) and p2; keep takes the
    // exact limits with the old number of divisions. False when the axis has no data or the band
    // is empty.
    bool magnify_axis(int axis, int p1, int p2, bool keep);
    // Applies a zoom band (window coordinates): true when any axis changed.
    bool zoom_to(const gfx::Rect& band, bool keep);

    // Buttons (output_controls.cpp).
    BevelButton* get_button(int v) const { return buttons_[static_cast<size_t>(v)]; }
    const std::vector<BevelButton*>& get_var_buttons() const { return varbuttons_; }
    void build_static_controls();
    void build_output_ctls();
    void position_ctls();
    void enable_button(int v);
    void enable_initcond();
    // The button preferences changed: with rebuild every button is made anew in the new style,
    // without it the bar is laid out again for the buttons now shown.
    void update_graph_buttons(bool rebuild) override;
    // What a click on graph button v does (modifiers of the click).
    void press_graph_button(int v, uint16_t modifiers);
    // Sets graph button v to show whether `flag` is set; flip_flag flips the flag first.
    void show_flag(int v, unsigned flag);
    void flip_flag(int v, unsigned flag);
    // Variable button i (modifiers of the click).
    void press_var_button(int i, uint16_t modifiers);
    // Shows or hides a plot object, and places it (centre fractions of the frame).
    void toggle_pobj(int k);
    void move_pobj(int k, gfx::Point by);
    // Flips a readout bit (gf_readout or gf_initcond).
    void toggle_readout(unsigned bit);
    // A view switch (gf_fft or gf_nullclines).
    void switch_view(unsigned flag);
    // The data area minus the visible plot objects, in window coordinates.
    gfx::Region get_zoom_rgn() const;

    // Export (output_controls.cpp).
    // The window's graph as a picture over its frame; nothing when it cannot be made.
    std::optional<gfx::Picture> graph_pict();
    void copy_graph();
    void save_graph();
    ui::DragData sendDragData(ui::DragFlavor flavor) override;

    // Printable: one page with the plot and both plot objects.
    int countPages(const gfx::Rect& pageArea, float scale) const override;
    void printPage(gfx::Port& port, const gfx::Rect& pageArea, float scale, int page) override;

    // Window and commander hooks.
    void DrawSelf(gfx::Port& port) override;
    void ClickSelf(const ui::MouseDown& m) override;
    void AdjustMouseSelf(gfx::Point where, uint16_t modifiers) override;
    void ResizeFrameBy(int32_t dw, int32_t dh) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
    void ListenToMessage(ui::MessageT message, void* param) override;
    void AttemptClose() override;
    void DoClose() override;

    // The strip above the graph where the run information or the readout's values go.
    gfx::Rect run_info_rect() const;
    // Draws the legend or the parameter box (content only) with its top-left corner at `at`, or
    // with draw false returns its size there.
    void draw_pobj_content(int k, gfx::Port& port, gfx::Point& at, float scale, bool draw);
    // Places (and with draw, draws) a visible plot object in area (null: the window's frame).
    void draw_pobj(int k, gfx::Port& port, float scale, const gfx::Rect* area, bool draw);

protected:
    void FinishCreateSelf() override;
    void BeTarget() override;

private:
    friend class Readout;
    void build_plot();
    // Whether the plot, built now if it must be, shows any curve.
    bool has_curves();
    bool add_run(const RunInfo& run);
    // The Result of run that holds symbol sym of the document's model in that kind, -1 when the
    // run does not hold it. Found by the symbol's name: a run kept across a recompile numbers the
    // symbols as its own model did.
    int find_result(const RunInfo& run, int sym, VarClass kind = vc_value) const;
    void build_table();
    PlotStyle curve_style(bool dataset) const;
    void advance_styles(bool lines);
    void draw_run_info(gfx::Port& port);
    void draw_params(gfx::Port& port, gfx::Point& at, float scale, bool draw);
    void paint_graph(gfx::Port& port);
    void set_axis_labels();
    void track_zoomin(gfx::Point start);
    void track_readout(gfx::Point start);
    bool drag_pobj(gfx::Point where);
    void begin_drag(gfx::Point start);
    void double_click(gfx::Point where);
    std::string x_name() const;
    // The title's content: the run numbers, the names of the visible y variables, the x name.
    std::string make_title() const;

    TolvaneDoc* doc_;
    std::vector<RCPtr<RunInfo>> runs_;
    std::string ivar_name_;  // the parameter of a parameter plot, by name; empty: none
    int xvar_ = model::TIME;
    std::vector<OutVar> yvars_;
    unsigned flags_ = gf_lines;
    std::unique_ptr<PlotObj> plot_;
    std::array<PObj, 2> pobj_{};
    std::array<int, 2> order_{po_legend, po_params};  // drawing order: the second on top
    std::array<BevelButton*, gb_count> buttons_{};
    std::vector<BevelButton*> varbuttons_;
    std::array<std::optional<std::string>, 3> labels_;
    std::unique_ptr<Readout> readout_;
    mutable std::string title_;
    // Runs came since title_ was made: shown incrementally, they let the title shown wait as
    // their curves do, and ContentName makes it again when asked.
    mutable bool title_stale_ = false;
    std::array<std::vector<ZoomScale>, zv_count> zoom_;
    TableView* table_ = nullptr;
    int color_ = 0, style_ = 0;
    int inc_mark_ = -1, inc_curves_ = 0;
    uint32_t inc_drawn_at_ = 0;  // tick of the last incremental drawing
    static constexpr uint32_t kIncrementalTicks = 2;
    bool plot_built_ = false, table_built_ = false;
    gfx::Rect graph_area_;
};

}  // namespace tolvane
