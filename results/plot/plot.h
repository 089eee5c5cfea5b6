// The plot engine: a set of curves (x-y datasets with styles) drawn with an x axis, a left and a
// right y axis, tick marks, tick labels, axis titles, an optional grid and a legend.
//
// Scales are chosen automatically (rounded outward to steps of 1, 2 or 5 times a power of ten, or
// whole decades on a logarithmic axis) unless the caller fixes them. Curves are clipped to the data
// area, break at non-finite values, and can be split into traces that restart whenever a trigger
// signal turns on. The engine knows nothing of runs or windows: the graph window fills it with
// curves, sets titles and scales and asks it to draw into a rectangle of a port at a scale factor
// (1 on screen, the printer's scale when printing).
//
// Axis numbers: axis_x (-1), axis_left (0), axis_right (1).
#pragma once

#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/rcptr.h"
#include "platform/gfx/port.h"
#include "results/range.h"

namespace tolvane {

enum PlotAxis : int { axis_x = -1, axis_left = 0, axis_right = 1 };

struct PlotScale {
    double min = 0;
    double max = 1;
    int ndiv = 0;           // number of divisions; 0: still to be computed (automatic), no ticks
    bool automatic = true;  // follows the data
    bool log = false;       // logarithmic
    friend bool operator==(const PlotScale&, const PlotScale&) = default;
};

struct AXIS {
    Range range;  // extent of the data plotted against this axis
    PlotScale scale;
    std::string label;  // title, at most 255 characters
};

struct PlotStyle {
    gfx::RGBColor color;
    short dash = 0;  // as CurvePen::l_style takes it: 0 solid, < 0 no line
    short gap = 0;
    short marker = 0;  // size in pixels, negative for outlined markers, 0 none
};

// A piece of a triggered curve, drawn from its own x origin.
struct TRACE {
    double x0;  // x of the trace's first point
    int n;      // points
};

// One curve.
struct DATASET {
    RCPtr<XYDataset> data;
    XYRange ranges;  // extent; for a triggered curve x is the extent of x - x0 over all traces
    bool right = false;
    PlotStyle style;
    std::string name;           // shown in the legend
    int group = 0;              // the caller's key, for plot_scalegroup
    std::vector<TRACE> traces;  // empty unless triggered

    void add_trace(double x0, int n) { traces.push_back(TRACE{x0, n}); }
};

struct PlotObj {
    explicit PlotObj(int max_divisions) : maxdiv(max_divisions) {}

    gfx::Rect outer;  // given to the last draw
    gfx::Rect inner;  // outer less the bands of the axis titles
    gfx::Rect data;   // inside the axes, where curves are drawn
    AXIS x, ly, ry;
    int maxdiv;                   // most divisions of an automatic scale
    std::vector<DATASET> curves;  // in drawing order
};

// A new plot with three automatic axes and no curves; plot_dispose deletes one (null allowed).
PlotObj* plot_new(int maxdiv);
void plot_dispose(PlotObj* p);

// Empties the axis ranges and titles, removes all curves; automatic scales are recomputed.
void plot_clear(PlotObj& p);

// Appends a curve; with a trigger (read at the curve's indexes) the curve is split into traces.
// Its extent widens the x axis and the chosen y axis. A standard exception while building the
// curve is reported to the user and gives false. A null dataset adds nothing.
bool plot_data(PlotObj& p, const RCPtr<XYDataset>& data, const XYRange& ranges, bool right,
               const PlotStyle& style, const std::string& name, const XYDataset* trigger,
               int group);

// Sets an axis title (cut to 255 characters).
void plot_label(PlotObj& p, int axis, const std::string& label);

// Lays out and draws the axes into r, then every curve. Titles use the port's font, face plus
// bold, at scale x its size; tick labels Helvetica 10 x scale. The port's text state is restored
// and the foreground is black afterwards.
void plot_draw(PlotObj& p, gfx::Port& port, const gfx::Rect& r, float scale, bool grid);
// Draws the curves from index first on into the data area of the last layout.
void plot_drawdata(PlotObj& p, gfx::Port& port, float scale, int first);
// The legend in the port's font at scale x its size: with draw false its size is returned in at
// (h width, v height); with draw true it is drawn with its top-left corner at at.
void plot_drawlegend(const PlotObj& p, gfx::Port& port, gfx::Point& at, float scale, bool draw);

// With s.automatic set by the caller, s receives the automatic scale of the axis's data for the
// log flag given in s (s keeps its limits when the axis has no data); otherwise the axis's current
// scale.
void plot_getscale(PlotObj& p, int axis, PlotScale& s);
// A fixed s with divisions is taken exactly; a fixed s without divisions is rounded outward to a
// nice scale; an automatic one is computed at the next draw.
void plot_setscale(PlotObj& p, int axis, const PlotScale& s);
// Fixes each axis to a nice scale over the curves of that group on it; true when any scale
// changed.
bool plot_scalegroup(PlotObj& p, int group);

int plot_datasets(const PlotObj& p);
// Removes the curves from index n on.
void plot_trunc(PlotObj& p, int n);

// Where a point lies in the last layout: 3 data area, 2 inner rectangle, 1 outer rectangle, 0
// outside.
enum PlotArea : int { area_none = 0, area_outer = 1, area_inner = 2, area_data = 3 };
int plot_findarea(const PlotObj& p, gfx::Point pt);
void plot_getdatarect(const PlotObj& p, gfx::Rect& r);

// The rounded scale over [min, max] with at most maxdiv divisions (a linear scale may need more at
// steps of 2): nothing when min > max (no data) or s.ndiv is not 0 (already computed); otherwise
// s.min, s.max and s.ndiv for s.log. Limits that are not finite, or not positive on a log scale,
// leave s as it is.
void calcscale(double min, double max, PlotScale& s, int maxdiv);

// The tick labels of an axis with `digits` significant digits (none without divisions), and the
// width of the widest in the label font at that scale.
struct TickLabels {
    std::vector<std::string> text;
    std::vector<int> width;
    int widest = 0;
};
TickLabels ticklabels(const AXIS& a, const gfx::TextState& font, int digits);

}  // namespace tolvane
