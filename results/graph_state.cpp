#include "results/graph_state.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

// Items of a window's state.
enum : int {
    gs_xvar = 0,
    gs_yvars = 1,
    gs_legend = 8,
    gs_params = 9,
    gs_old_x = 11,    // 12, 13: left y, right y
    gs_label_x = 17,  // 18, 19: left y, right y
    gs_legend_fx = 20,
    gs_legend_fy = 21,
    gs_params_fx = 22,
    gs_params_fy = 23,
    gs_readout_x = 33,
    gs_readout_y = 34,
};

// Flags stored as bools, in the order they are written.
struct FlagItem {
    int tag;
    unsigned flag;
};
constexpr FlagItem flags_before_readout[] = {
    {3, gf_color},       {4, gf_dash},       {24, gf_table},   {2, gf_fft},
    {39, gf_nullclines}, {30, gf_trigger},   {32, gf_lines},   {5, gf_markers},
    {6, gf_grid},        {7, gf_varbuttons}, {10, gf_readout},
};
constexpr FlagItem initcond_item{35, gf_initcond};

// The zoom stacks' items, in the order they are written.
struct ZoomItem {
    int tag;
    ZoomView view;
};
constexpr ZoomItem zoom_items[] = {
    {36, zv_normal}, {37, zv_fft}, {40, zv_nullclines}, {38, zv_trigger}};

// Items of one zoom entry: min, max, divisions of x, left y, right y; then their log flags.
constexpr int ze_min[3] = {0, 3, 6}, ze_max[3] = {1, 4, 7}, ze_ndiv[3] = {2, 5, 8},
              ze_log[3] = {9, 10, 11};

// Items of a label record and of the x variable's record.
enum : int { lb_default = 0, lb_text = 1 };
enum : int { xv_name = 0, xv_index = 1 };

// Where a plot object's centre may lie: far enough out that one pixel of it can stay in the window
// (placing clamps it further), near enough that scaling by the frame cannot overflow.
constexpr float kPlaceMin = -1.0f, kPlaceMax = 2.0f;

void set_flag(unsigned& flags, unsigned f, bool on) { flags = on ? flags | f : flags & ~f; }

// A stored float that keeps the current value when the item is absent or not finite.
float read_finite(State::InStream& s, int id, float current) {
    const float v = s.readFloat(id, current);
    return std::isfinite(v) ? v : current;
}

float read_place(State::InStream& s, int id, float current) {
    return std::clamp(read_finite(s, id, current), kPlaceMin, kPlaceMax);
}

// One zoom entry as the axis dialog would take it: an axis whose stored scale is not a usable
// fixed scale is automatic.
ZoomScale read_zoom_entry(State::InStream& z, int i) {
    State::InStream e(z, i);
    ZoomScale out;
    for (int a = 0; a < 3; ++a) {
        ZoomScale::Axis& ax = out.axis[static_cast<std::size_t>(a)];
        ax.log = e.readBool(ze_log[a], false);
        const int ndiv = std::min(e.readInt(ze_ndiv[a], 0), State::kMaxStoredDivisions);
        if (ndiv <= 0) continue;
        const double min = e.readDouble(ze_min[a], 0.0), max = e.readDouble(ze_max[a], 0.0);
        if (State::fixed_scale_ok(min, max, ndiv, ax.log)) {
            ax.min = min;
            ax.max = max;
            ax.ndiv = ndiv;
        }
    }
    return out;
}

void write_zoom_stack(State::OutStream& s, int tag, const std::vector<ZoomScale>& stack) {
    if (stack.size() == 1 && stack.front().is_auto() && stack.front().is_linear()) return;
    State::OutStream z(s, tag);
    for (std::size_t i = 0; i < stack.size(); ++i) {
        State::OutStream e(z, static_cast<int>(i));
        for (int a = 0; a < 3; ++a) {
            const ZoomScale::Axis& ax = stack[i].axis[static_cast<std::size_t>(a)];
            if (ax.ndiv > 0) {
                e.writeDouble(ze_min[a], ax.min);
                e.writeDouble(ze_max[a], ax.max);
                e.writeInt(ze_ndiv[a], ax.ndiv);
            }
        }
        for (int a = 0; a < 3; ++a)
            e.writeBool(ze_log[a], stack[i].axis[static_cast<std::size_t>(a)].log);
        e.close();
    }
    z.close();
}

// The y variables a window takes: ones that resolve, without empty slots (a graph window has no
// use for them, and symbol -1 would read as dataset 0), without two-dimensional datasets (a graph
// plots only series), and outside parameter plots only the values themselves.
std::vector<State::OutVarRecord> read_yvars(State::InStream& s, const StateHost& host, bool pplot) {
    std::vector<State::OutVarRecord> out;
    State::InStream list(s, gs_yvars);
    const int n = list.count();
    for (int i = 0; i < n; ++i) {
        State::OutVarRecord r;
        if (!State::readOutVar(list, i, host, r) || r.empty) continue;
        if (!pplot && r.var.kind != vc_value) continue;
        if (r.var.sym < 0 && host.state_datasets().is2D(~r.var.sym)) continue;
        out.push_back(r);
    }
    return out;
}

int read_xvar(State::InStream& s, const StateHost& host) {
    State::InStream x(s, gs_xvar);
    const std::string name = x.readString(xv_name);
    if (!name.empty()) {
        const int i = State::find_var(host, name, false);
        return i >= 0 ? i : model::TIME;
    }
    return x.readInt(xv_index, 0) < 0 ? -1 : model::TIME;
}

}  // namespace

bool ZoomScale::is_auto() const {
    return std::all_of(axis.begin(), axis.end(), [](const Axis& a) { return a.ndiv == 0; });
}

bool ZoomScale::is_linear() const {
    return std::none_of(axis.begin(), axis.end(), [](const Axis& a) { return a.log; });
}

ZoomView zoom_view_of(unsigned flags) {
    if (flags & gf_fft) return zv_fft;
    if (flags & gf_nullclines) return zv_nullclines;
    if (flags & gf_trigger) return zv_trigger;
    return zv_normal;
}

void write_graph_state(State::OutStream& s, const StateHost& host, const GraphState& g,
                       const GraphStateContext& ctx) {
    for (const FlagItem& f : flags_before_readout) s.writeBool(f.tag, (g.flags & f.flag) != 0);
    s.writeFloat(gs_readout_x, g.readout_x);
    s.writeFloat(gs_readout_y, g.readout_y);
    s.writeBool(initcond_item.tag, (g.flags & initcond_item.flag) != 0);
    s.writeBool(gs_legend, g.pobj[0].visible);
    s.writeBool(gs_params, g.pobj[1].visible);
    s.writeFloat(gs_legend_fx, g.pobj[0].fx);
    s.writeFloat(gs_legend_fy, g.pobj[0].fy);
    s.writeFloat(gs_params_fx, g.pobj[1].fx);
    s.writeFloat(gs_params_fy, g.pobj[1].fy);

    const model* m = host.state_model();
    if (!ctx.pplot) {
        State::OutStream x(s, gs_xvar);
        if (g.xvar < 0)
            x.writeInt(xv_index, -1);
        else if (m != nullptr && g.xvar < m->nsym())
            x.writeString(xv_name, m->isym(g.xvar).get_name());
        x.close();
    }
    {
        State::OutStream list(s, gs_yvars);
        for (std::size_t i = 0; i < g.yvars.size(); ++i)
            State::writeOutVar(list, static_cast<int>(i), host, g.yvars[i]);
        list.close();
    }
    for (int a = 0; a < 3; ++a) {
        const std::optional<std::string>& label = g.labels[static_cast<std::size_t>(a)];
        State::OutStream l(s, gs_label_x + a);
        l.writeBool(lb_default, !label.has_value());
        if (label) l.writeString(lb_text, *label);
        l.close();
    }
    // The view on screen is saved on top of its stack.
    std::array<std::vector<ZoomScale>, zv_count> stacks = g.zoom;
    stacks[zoom_view_of(g.flags)].push_back(g.view);
    for (const ZoomItem& z : zoom_items) write_zoom_stack(s, z.tag, stacks[z.view]);
}

void read_graph_state(State::InStream& s, const StateHost& host, const GraphStateContext& ctx,
                      GraphState& g) {
    // The view on screen goes onto its stack, so that a state without that stack comes back to it.
    g.zoom[zoom_view_of(g.flags)].push_back(g.view);
    // What ends every read, also one that broke off: the window is left as a state that ended at
    // the damage would have left it.
    bool finished = false;
    auto finish = [&] {
        if (finished) return;
        finished = true;
        if (!(g.flags & (gf_lines | gf_markers))) g.flags |= gf_lines;
        // A parameter plot has neither an FFT view nor traces, nor the buttons to leave them.
        if (ctx.pplot) g.flags &= ~(gf_fft | gf_trigger);
        std::vector<ZoomScale>& current = g.zoom[zoom_view_of(g.flags)];
        if (!current.empty()) {
            g.view = current.back();
            current.pop_back();
        }
    };
    try {
        for (const FlagItem& f : flags_before_readout) {
            if (f.flag == gf_trigger && !ctx.has_trigger) {
                g.flags &= ~gf_trigger;
                continue;
            }
            set_flag(g.flags, f.flag, s.readBool(f.tag, (g.flags & f.flag) != 0));
        }
        g.readout_x = read_finite(s, gs_readout_x, g.readout_x);
        g.readout_y = read_finite(s, gs_readout_y, g.readout_y);
        set_flag(g.flags, initcond_item.flag,
                 s.readBool(initcond_item.tag, (g.flags & initcond_item.flag) != 0));
        g.pobj[0].visible = s.readBool(gs_legend, g.pobj[0].visible);
        g.pobj[1].visible = s.readBool(gs_params, g.pobj[1].visible);
        g.pobj[0].fx = read_place(s, gs_legend_fx, g.pobj[0].fx);
        g.pobj[0].fy = read_place(s, gs_legend_fy, g.pobj[0].fy);
        g.pobj[1].fx = read_place(s, gs_params_fx, g.pobj[1].fx);
        g.pobj[1].fy = read_place(s, gs_params_fy, g.pobj[1].fy);

        if (!ctx.pplot) g.xvar = read_xvar(s, host);
        g.yvars = read_yvars(s, host, ctx.pplot);
        for (int a = 0; a < 3; ++a) {
            State::InStream l(s, gs_label_x + a);
            std::optional<std::string>& label = g.labels[static_cast<std::size_t>(a)];
            if (l.readBool(lb_default, true))
                label.reset();
            else
                label = l.readString(lb_text).substr(0, kMaxLabelLength);
        }

        for (const ZoomItem& z : zoom_items) {
            State::InStream list(s, z.tag);
            const int n = list.count();
            if (n == 0) continue;
            std::vector<ZoomScale> stack;
            stack.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) stack.push_back(read_zoom_entry(list, i));
            g.zoom[z.view] = std::move(stack);
        }
        finish();

        // Scales of older releases: a usable one is fixed on its axis.
        for (int a = 0; a < 3; ++a) {
            struct {
                double min = 0, max = 0;
                int ndiv = 0;
                bool automatic = true, log = false;
            } old;
            State::readScale(s, gs_old_x + a, old);
            if (old.automatic) continue;
            g.view.axis[static_cast<std::size_t>(a)] =
                ZoomScale::Axis{old.min, old.max, old.ndiv, false};
        }
    } catch (...) {
        finish();
        throw;
    }
}

}  // namespace tolvane
