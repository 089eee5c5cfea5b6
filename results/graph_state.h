// A graph window's own saved state as data: the display flags, the readout's position, where the
// legend and the parameter box sit, the x and y variables, custom axis labels and the four zoom
// stacks, and the stored form of all of it inside the window's sub-stream of the model-state
// string (storage/model_state.h, item 11).
//
// The graph window (graphs/output_window.h) takes a GraphState from itself to save and
// applies one to restore; reading starts from the window's current state, so that an absent item
// keeps what the window has. Names are resolved through the saved state's host: a variable or
// dataset that no longer exists is dropped, and every zoom entry is checked as the axis dialog
// would check it (a bad axis becomes automatic).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "storage/state_stream.h"
#include "results/saved_state.h"

namespace tolvane {

// The display flags of a graph window.
enum GraphFlag : unsigned {
    gf_color = 0x1,  // cycle colours through color_table
    gf_dash = 0x2,   // cycle dash patterns through line_table
    gf_markers = 0x4,
    gf_lines = 0x8,
    gf_grid = 0x10,
    gf_overlay = 0x20,  // new runs are added to the kept ones
    gf_readout = 0x40,
    gf_varbuttons = 0x80,
    gf_table = 0x100,
    gf_trigger = 0x200,    // curves split into traces by the model's trigger variable
    gf_lock = 0x400,       // the window takes no new runs
    gf_fft = 0x800,        // amplitude spectra of the curves
    gf_initcond = 0x1000,  // readout that sets initial values
    gf_nullclines = 0x2000,
};

// One view of the three axes (x, left y, right y): divisions 0 mean the axis is automatic.
struct ZoomScale {
    struct Axis {
        double min = 0, max = 0;
        int ndiv = 0;
        bool log = false;
        friend bool operator==(const Axis&, const Axis&) = default;
    };
    std::array<Axis, 3> axis{};
    bool is_auto() const;
    bool is_linear() const;
    friend bool operator==(const ZoomScale&, const ZoomScale&) = default;
};

// The four zoom stacks, one per view.
enum ZoomView : int { zv_normal = 0, zv_fft, zv_nullclines, zv_trigger, zv_count };
// The view whose stack is current under these flags: FFT, else nullclines, else trigger, else
// normal.
ZoomView zoom_view_of(unsigned flags);

struct GraphState {
    // Where a plot object sits: its centre as fractions of the window frame's width and height.
    struct Place {
        bool visible = false;
        float fx = 0.5f, fy = 0.5f;
        friend bool operator==(const Place&, const Place&) = default;
    };

    unsigned flags = gf_lines;
    float readout_x = 0, readout_y = 0;  // in data units
    std::array<Place, 2> pobj{};         // legend, parameter box
    int xvar = model::TIME;              // negative: element index (final values of arrays)
    std::vector<State::OutVarRecord> yvars;
    std::array<std::optional<std::string>, 3> labels;  // x, left y, right y; none: the default
    std::array<std::vector<ZoomScale>, zv_count> zoom;
    ZoomScale view;  // the scales on screen (not on any stack)
};

// What a window's state is read against.
struct GraphStateContext {
    bool pplot = false;        // a parameter-plot window: keeps its own x, takes derived kinds
    bool has_trigger = false;  // the model has a trigger variable
};

// Longest custom label kept.
inline constexpr std::size_t kMaxLabelLength = 255;

// Writes the window's state into s: the flags, readout, plot objects, variables (the x variable
// only outside parameter plots), labels, then the zoom stacks with the view on screen on top of
// the current one (a stack holding only the automatic linear view is not written).
void write_graph_state(State::OutStream& s, const StateHost& host, const GraphState& g,
                       const GraphStateContext& ctx);

// Reads a state written by write_graph_state (or an older release) into g, which holds the
// window's current state: an absent item keeps the current value, unless the table of items gives
// another default (variables and labels). The view on screen goes onto the current stack first;
// after the stacks are read the top of the (new) current stack becomes the view. Stream errors
// propagate; g is then left as a state that ended at the damage would have left it.
void read_graph_state(State::InStream& s, const StateHost& host, const GraphStateContext& ctx,
                      GraphState& g);

}  // namespace tolvane
