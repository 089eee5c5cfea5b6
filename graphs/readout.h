// The cross-hair of a graph window: in readout mode a click in the data area shows a small circle
// with a cross that follows the mouse, and the run-information strip shows the x value and the y
// values under it. The position is kept in data units, so it stays on the same values when the
// window is zoomed, rescaled, saved and reopened. In the mode that sets initial values, the two
// plotted variables' initial values can be set to the position.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/gfx/port.h"
#include "results/runinfo.h"

namespace tolvane {

class OutputWindow;

class Readout {
public:
    // One axis between pixels and values: value = slope x pixel + offset (in logarithms on a
    // logarithmic axis).
    struct AxisMap {
        double slope = 0, offset = 0;
        bool valid = false;  // the axis has divisions
        bool log = false;
    };
    struct Field {
        std::string label;  // with " = " when not empty
        std::string value;
        int label_x = 0, value_x = 0, widest = 0;
    };

    explicit Readout(OutputWindow& w) : w_(w) {}

    // Shows the cross-hair at the position (when it can be placed), or takes it away.
    void show(bool on);
    // Moves the cross-hair to a pixel of the window and takes the position from it.
    void moveTo(gfx::Point pt);
    // The mouse was released: the cross-hair goes to the pixel of the position it now holds.
    void endTrack();
    // Forgets what is on screen, the mapping and the fields (after any redraw or rescale).
    void invalidate();
    // After the graph was drawn: draws the cross-hair when it can be placed.
    void paint(gfx::Port& port);
    // Paints the values into the strip (the port's font is the strip's).
    void paintInfo(gfx::Port& port, const gfx::Rect& strip);
    // Whether the readout can set the initial values of its two variables; with apply it sets them.
    bool setInitParm(bool apply);

    float getX() const { return x_; }
    float getY() const { return y_; }
    void setXY(float x, float y) {
        x_ = x;
        y_ = y;
    }

    // For tests and the window: the mapping, the pixel of the position, the fields.
    bool calc_pt(gfx::Point& pt);
    const AxisMap& axis_map(int axis);
    int y_axis();
    bool is_drawn() const { return drawn_; }
    gfx::Point drawn_at() const { return pt_; }
    const Field& field(int i) const { return fields_[static_cast<size_t>(i)]; }
    void update_values();

    // Draws the cross-hair at a pixel in XOR (twice erases it), clipped to the zoom region.
    void draw_cursor(gfx::Port& port, gfx::Point pt);

private:
    void calc_map();
    void calc_fields(const gfx::TextState& font);
    void paint_fields(gfx::Port& port);
    void update_fields(gfx::Port& port);
    std::string value_text(double v, bool valid) const;

    OutputWindow& w_;
    float x_ = 0, y_ = 0;
    bool drawn_ = false;
    gfx::Point pt_;
    bool mapped_ = false;
    std::optional<VarID> xv_, left_, right_;
    int yaxis_ = 0;  // 1 left, 2 right, 0 none
    std::array<AxisMap, 3> map_{};
    bool fields_ready_ = false;
    gfx::Rect strip_;
    int descent_ = 0;
    gfx::TextState font_;
    std::array<Field, 4> fields_{};
};

}  // namespace tolvane
