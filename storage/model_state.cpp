/*
 * Encodes and decodes the model-state string: an '@' followed by a tagged stream. Its sections
 * hold the method, parameter values, sliders, batch series, fit, optimize and boundary-value
 * settings, the sensitivity list, the graph windows and items of later releases.
 * decode_model_state resets its output, then reads the sections in a fixed order and advances
 * out.complete before each one, so a caller that catches an exception knows how far the output was
 * filled. A Budget caps the string bytes and sub-stream entries one decode may read.
 * encode_model_state writes the same sections and leaves out several values whose absence decodes
 * to the same thing. StoredStreamReader and capture_stream convert between a stored sub-stream
 * item and a live stream by passing it through an in-memory stream.
 */
#include "storage/model_state.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace tolvane {

namespace si = state_item;

namespace {

// Items of the records inside the state.
enum : int { sl_name = 0, sl_low = 1, sl_high = 2, sl_inc = 3, sl_log = 4, sl_negative = 5 };
// These ids live inside each record's own sub-stream, so they may repeat the ids of other record
// kinds and of state_item.
enum : int { bs_name = 0, bs_geometric = 1, bs_runs = 2, bs_initial = 3, bs_final = 4 };
enum : int { op_name = 0, op_guess1 = 1, op_guess2 = 2, op_min = 3, op_max = 4 };
enum : int { fp_var = 0, fp_dataset = 1, fp_weight = 2 };
enum : int { bc_var = 0, bc_x = 1, bc_target = 2 };
enum : int { gw_bounds = 0, gw_xparm = 1, gw_locked = 2, gw_overlay = 3, gw_windows = 4 };

// The top-level ids this file handles itself. Decoding passes them to read_other_items, and
// encoding skips any item of m.other with one of these ids so none is written twice.
const std::vector<int> known_items = {
    si::parameters, si::batch_mode,    si::current_series, si::series,    si::fit_parms,
    si::fit_var,    si::fit_tolerance, si::sensitivity,    si::graphs,    si::method,
    si::conditions, si::bvp_parms,     si::bvp_tolerance,  si::sliders,   si::fit_dataset,
    si::fit_pairs,  si::fit_multiple,  si::opt_parms,      si::objective, si::opt_tolerance};

// What one decode may read. Shared strings and shared sub-streams let a small damaged string name
// the same bytes many times over; every string and every sub-stream's table of contents read is
// counted, so such a string fails instead of growing without bound.
struct Budget {
    long long bytes = 0;
    long long entries = 0;
    // The limits are 16,777,216 string bytes and 4,194,304 table entries per decode.
    static constexpr long long max_bytes = 1LL << 24;
    static constexpr long long max_entries = 1LL << 22;

    std::string str(State::InStream& s, int id) {
        std::string v = s.readString(id);
        bytes += static_cast<long long>(v.size());
        if (bytes > max_bytes) throw TagStream::BadStream("state too large");
        return v;
    }
    // Counts the entries of a sub-stream just opened.
    State::InStream& opened(State::InStream& s) {
        // The + 1 charges the sub-stream itself, so even empty sub-streams use budget. A list of 3
        // records costs 4, and each record then costs its own count + 1 when opened.
        entries += s.count() + 1;
        if (entries > max_entries) throw TagStream::BadStream("state too large");
        return s;
    }
};

// min and max are read first because the absent guesses default to them: guess1 to min and guess2
// to max.
StoredOptParm read_optparm(State::InStream& list, int i, Budget& b) {
    State::InStream e(list, i);
    b.opened(e);
    StoredOptParm p;
    p.parm = b.str(e, op_name);
    p.min = e.readDouble(op_min, 0.0);
    p.max = e.readDouble(op_max, 0.0);
    p.guess1 = e.readDouble(op_guess1, p.min);
    p.guess2 = e.readDouble(op_guess2, p.max);
    return p;
}

std::vector<StoredOptParm> read_optparms(State::InStream& in, int id, Budget& b) {
    State::InStream list(in, id);
    b.opened(list);
    std::vector<StoredOptParm> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(read_optparm(list, i, b));
    return out;
}

void write_optparms(State::OutStream& out, int id, const std::vector<StoredOptParm>& parms) {
    State::OutStream list(out, id);
    for (std::size_t i = 0; i < parms.size(); ++i) {
        const StoredOptParm& p = parms[i];
        State::OutStream e(list, static_cast<int>(i));
        e.writeString(op_name, p.parm);
        e.writeDouble(op_min, p.min);
        e.writeDouble(op_max, p.max);
        // A guess equal to its bound is left out; read_optparm restores it from that bound.
        if (p.guess1 != p.min) e.writeDouble(op_guess1, p.guess1);
        if (p.guess2 != p.max) e.writeDouble(op_guess2, p.guess2);
        e.close();
    }
    list.close();
}

// Clamps into the 16-bit range; 40000 becomes 32767 and −40000 becomes −32768.
std::int16_t clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

// Items of a graph-window entry read from its stored copy, with the stream reader's type checks.
const StoredItem* find_item(const StoredItem& s, int id, int type) {
    for (const StoredItem& i : s.items)
        if (i.id == id) {
            // A matching id with the wrong type throws, as the stream reader would. A missing id
            // gives nullptr, and the field keeps its default.
            if (i.type != type) throw std::runtime_error("type mismatch");
            return &i;
        }
    return nullptr;
}

// A null entry gives a default GraphWindowState, so the entries after it keep their list
// positions.
GraphWindowState read_graph_entry(const StoredItem* e) {
    GraphWindowState g;
    if (e == nullptr) return g;
    // The stored rect's four ints are taken in the order 1, 0, 3, 2, each clamped to 16 bits, to
    // build the Rect.
    if (const StoredItem* r = find_item(*e, gw_bounds, State::type_rect))
        g.bounds = Rect{clamp16(r->ints[1]), clamp16(r->ints[0]), clamp16(r->ints[3]),
                        clamp16(r->ints[2])};
    if (const StoredItem* x = find_item(*e, gw_xparm, TagStream::type_string)) g.xparm = x->s;
    if (const StoredItem* l = find_item(*e, gw_locked, State::type_bool))
        g.locked = l->ints[0] != 0;
    if (const StoredItem* o = find_item(*e, gw_overlay, State::type_bool))
        g.overlay = o->ints[0] != 0;
    // The nested window items are kept as stored, not decoded; the encoder writes them back with
    // fresh ids.
    if (const StoredItem* w = find_item(*e, gw_windows, TagStream::type_stream))
        g.windows = w->items;
    return g;
}

}  // namespace

void decode_model_state(const std::string& s, ModelState& out) {
    using S = ModelState::Section;
    // Reset first, so after an exception the output holds only what was read before the failure,
    // on top of defaults.
    out = ModelState{};
    // An empty string decodes to the default state without reading anything.
    if (s.empty()) return;
    // Set before the mark check, so a string without its '@' also reports method.
    out.complete = S::method;
    if (s[0] != '@') throw TagStream::BadStream("state string without its mark");
    std::istringstream is(s);
    // The mark is skipped by seeking rather than by cutting the string, and is itself is later
    // passed to read_stored_item and read_other_items.
    is.seekg(1);
    State::InStream in(is);
    Budget b;

    // has() keeps an absent method apart from an empty one: imethod stays unset only when the item
    // is missing.
    if (in.has(si::method)) out.imethod = b.str(in, si::method);
    out.complete = S::parameters;

    {
        State::InStream p(in, si::parameters);
        b.opened(p);
        const std::vector<TagStream::In::TOCEntry> toc = p.toc();
        for (const auto& e : toc) {
            // Parameters are stored as pairs, with the name at an even id 2k and the value at 2k +
            // 1 (0 when absent). Only even, non-negative ids start a pair, so gaps cannot shift
            // later pairs. Ids 0, 1, 4 and 5 give two parameters.
            if (e.id < 0 || e.id % 2 != 0) continue;
            std::string name = b.str(p, e.id);
            out.parms.emplace_back(std::move(name), p.readDouble(e.id + 1, 0.0));
        }
    }
    out.complete = S::sliders;

    {
        State::InStream list(in, si::sliders);
        b.opened(list);
        for (int i = 0; i < list.count(); ++i) {
            State::InStream e(list, i);
            b.opened(e);
            StoredSlider sl;
            sl.parm = b.str(e, sl_name);
            sl.low = e.readDouble(sl_low, 0.0);
            sl.high = e.readDouble(sl_high, 0.0);
            sl.increment = e.readDouble(sl_inc, 0.0);
            sl.log = e.readBool(sl_log, false);
            sl.negative = e.readBool(sl_negative, false);
            out.slider_list.push_back(std::move(sl));
        }
    }
    out.complete = S::series;

    {
        State::InStream list(in, si::series);
        b.opened(list);
        for (int i = 0; i < list.count(); ++i) {
            State::InStream e(list, i);
            b.opened(e);
            StoredSeries r;
            // The run count is always read. The name, growth type and range are read only when the
            // name is non-empty, matching the encoder, which writes them only then.
            r.n = e.readInt(bs_runs, 0);
            r.parm = b.str(e, bs_name);
            if (!r.parm.empty()) {
                r.geometric = e.readInt(bs_geometric, 0);
                r.initial = e.readDouble(bs_initial, 0.0);
                r.final = e.readDouble(bs_final, 0.0);
            }
            out.series_list.push_back(std::move(r));
        }
        // −1 stands for no current series; the encoder leaves this item out for any negative
        // value.
        out.current = in.readInt(si::current_series, -1);
        out.mode = in.readInt(si::batch_mode, 0);
    }
    out.complete = S::fit;

    out.fit_parms = read_optparms(in, si::fit_parms, b);
    {
        State::InStream list(in, si::fit_pairs);
        b.opened(list);
        for (int i = 0; i < list.count(); ++i) {
            State::InStream e(list, i);
            b.opened(e);
            StoredFitPair f;
            f.var = b.str(e, fp_var);
            f.dataset = b.str(e, fp_dataset);
            // An absent weight reads as 1.
            f.weight = e.readFloat(fp_weight, 1.0f);
            out.fit_pairs.push_back(std::move(f));
        }
    }
    out.fit_multiple = in.readBool(si::fit_multiple, false);
    out.fit_var = b.str(in, si::fit_var);
    out.fit_dataset = b.str(in, si::fit_dataset);
    // Each of the three tolerances defaults to 0.001 when absent.
    out.fit_tolerance = in.readDouble(si::fit_tolerance, 0.001);
    out.complete = S::optimize;

    out.opt_parms = read_optparms(in, si::opt_parms, b);
    out.objective = b.str(in, si::objective);
    out.opt_tolerance = in.readDouble(si::opt_tolerance, 0.001);
    out.complete = S::bvp;

    {
        State::InStream list(in, si::conditions);
        b.opened(list);
        for (int i = 0; i < list.count(); ++i) {
            State::InStream e(list, i);
            b.opened(e);
            StoredCondition c;
            c.var = b.str(e, bc_var);
            c.x = e.readDouble(bc_x, 0.0);
            c.target = e.readDouble(bc_target, 0.0);
            out.conditions.push_back(std::move(c));
        }
    }
    out.bvp_parms = read_optparms(in, si::bvp_parms, b);
    out.bvp_tolerance = in.readDouble(si::bvp_tolerance, 0.001);
    out.complete = S::sensitivity;

    {
        State::InStream list(in, si::sensitivity);
        b.opened(list);
        // Each name is item i of the list itself rather than a record sub-stream, so no record
        // budget is charged.
        for (int i = 0; i < list.count(); ++i) out.sensitivity_list.push_back(b.str(list, i));
    }
    out.complete = S::graphs;

    StoredItem graphs;
    // The graphs section is read as a raw stored item so each entry's nested window items survive
    // undecoded. Without the section, graph_list stays empty.
    if (read_stored_item(is, in, si::graphs, graphs)) {
        if (graphs.type != TagStream::type_stream) throw std::runtime_error("type mismatch");
        // Entries are placed by id. For each position 0 to size − 1 the loop searches for that id,
        // so a missing id gives a default entry and ids at or past the item count are dropped. Ids
        // 0 and 2 yield the entry for id 0 and a default for id 1.
        for (int l = 0; l < static_cast<int>(graphs.items.size()); ++l) {
            // Items come in id order.
            auto it = std::lower_bound(graphs.items.begin(), graphs.items.end(), l,
                                       [](const StoredItem& i, int id) { return i.id < id; });
            const StoredItem* e = it != graphs.items.end() && it->id == l ? &*it : nullptr;
            if (e != nullptr && e->type != TagStream::type_stream)
                throw std::runtime_error("type mismatch");
            out.graph_list.push_back(read_graph_entry(e));
        }
    }
    out.complete = S::later;

    // Every item whose id is not in known_items is kept in out.other for writing back.
    out.other = read_other_items(is, in, known_items);
    out.complete = S::all;
}

ModelState decode_model_state(const std::string& s) {
    ModelState m;
    decode_model_state(s, m);
    return m;
}

std::string encode_model_state(const ModelState& m) {
    std::ostringstream os;
    // The mark that decode_model_state requires before the stream.
    os << '@';
    State::OutStream out(os);
    if (m.imethod) out.writeString(si::method, *m.imethod);
    {
        State::OutStream p(out, si::parameters);
        for (std::size_t k = 0; k < m.parms.size(); ++k) {
            // Parameter k takes ids 2k and 2k + 1, the pairing the decoder looks for.
            p.writeString(static_cast<int>(2 * k), m.parms[k].first);
            p.writeDouble(static_cast<int>(2 * k + 1), m.parms[k].second);
        }
        p.close();
    }
    {
        State::OutStream list(out, si::sliders);
        for (std::size_t i = 0; i < m.slider_list.size(); ++i) {
            const StoredSlider& s = m.slider_list[i];
            State::OutStream e(list, static_cast<int>(i));
            e.writeString(sl_name, s.parm);
            e.writeDouble(sl_low, s.low);
            e.writeDouble(sl_high, s.high);
            e.writeDouble(sl_inc, s.increment);
            e.writeBool(sl_log, s.log);
            // negative is written only for log sliders; otherwise the decoder reads it as false.
            if (s.log) e.writeBool(sl_negative, s.negative);
            e.close();
        }
        list.close();
    }
    {
        State::OutStream list(out, si::series);
        for (std::size_t i = 0; i < m.series_list.size(); ++i) {
            const StoredSeries& s = m.series_list[i];
            State::OutStream e(list, static_cast<int>(i));
            e.writeInt(bs_runs, s.n);
            if (!s.parm.empty()) {
                e.writeString(bs_name, s.parm);
                e.writeInt(bs_geometric, s.geometric);
                e.writeDouble(bs_initial, s.initial);
                e.writeDouble(bs_final, s.final);
            }
            e.close();
        }
        list.close();
    }
    if (m.current >= 0) out.writeInt(si::current_series, m.current);
    out.writeInt(si::batch_mode, m.mode);
    // The fit list, the fit pairs and the optimize list are left out when empty, while the
    // conditions and boundary-value lists are always written.
    if (!m.fit_parms.empty()) write_optparms(out, si::fit_parms, m.fit_parms);
    if (!m.fit_pairs.empty()) {
        State::OutStream list(out, si::fit_pairs);
        for (std::size_t i = 0; i < m.fit_pairs.size(); ++i) {
            State::OutStream e(list, static_cast<int>(i));
            e.writeString(fp_var, m.fit_pairs[i].var);
            e.writeString(fp_dataset, m.fit_pairs[i].dataset);
            e.writeFloat(fp_weight, m.fit_pairs[i].weight);
            e.close();
        }
        list.close();
    }
    out.writeBool(si::fit_multiple, m.fit_multiple);
    if (!m.fit_var.empty()) out.writeString(si::fit_var, m.fit_var);
    if (!m.fit_dataset.empty()) out.writeString(si::fit_dataset, m.fit_dataset);
    out.writeDouble(si::fit_tolerance, m.fit_tolerance);
    if (!m.opt_parms.empty()) write_optparms(out, si::opt_parms, m.opt_parms);
    if (!m.objective.empty()) out.writeString(si::objective, m.objective);
    out.writeDouble(si::opt_tolerance, m.opt_tolerance);
    {
        State::OutStream list(out, si::conditions);
        for (std::size_t i = 0; i < m.conditions.size(); ++i) {
            State::OutStream e(list, static_cast<int>(i));
            e.writeString(bc_var, m.conditions[i].var);
            e.writeDouble(bc_x, m.conditions[i].x);
            e.writeDouble(bc_target, m.conditions[i].target);
            e.close();
        }
        list.close();
    }
    write_optparms(out, si::bvp_parms, m.bvp_parms);
    out.writeDouble(si::bvp_tolerance, m.bvp_tolerance);
    {
        State::OutStream list(out, si::sensitivity);
        for (std::size_t i = 0; i < m.sensitivity_list.size(); ++i)
            list.writeString(static_cast<int>(i), m.sensitivity_list[i]);
        list.close();
    }
    {
        State::OutStream list(out, si::graphs);
        for (std::size_t l = 0; l < m.graph_list.size(); ++l) {
            const GraphWindowState& g = m.graph_list[l];
            State::OutStream e(list, static_cast<int>(l));
            if (g.bounds) e.writeRect(gw_bounds, *g.bounds);
            if (g.xparm) e.writeString(gw_xparm, *g.xparm);
            if (g.locked) e.writeBool(gw_locked, *g.locked);
            if (g.overlay) e.writeBool(gw_overlay, *g.overlay);
            // gw_windows is written for every entry, even with no windows. Each window item takes
            // its position as its id, so the ids read back run 0, 1, 2 without gaps.
            State::OutStream ws(e, gw_windows);
            for (std::size_t i = 0; i < g.windows.size(); ++i) {
                StoredItem w = g.windows[i];
                w.id = static_cast<int>(i);
                write_stored_item(ws, w);
            }
            ws.close();
            e.close();
        }
        list.close();
    }
    for (const StoredItem& i : m.other)
        if (std::find(known_items.begin(), known_items.end(), i.id) == known_items.end())
            write_stored_item(out, i);
    out.close();
    return os.str();
}

// Writes the item as sub-stream 0 of a fresh root stream in memory, then opens root_ and sub_ on
// those bytes, so a stored sub-stream can be read with the usual InStream calls. An item that is
// not a sub-stream gives an empty root, and sub_ is opened on an id 0 that this root lacks.
StoredStreamReader::StoredStreamReader(const StoredItem& item) {
    std::ostringstream os;
    {
        State::OutStream root(os);
        if (item.type == TagStream::type_stream) {
            StoredItem copy = item;
            copy.id = 0;
            write_stored_item(root, copy);
        }
        root.close();
    }
    // root_ and sub_ read from the member bytes_, so it must outlive them.
    bytes_.str(os.str());
    root_ = std::make_unique<State::InStream>(bytes_);
    sub_ = std::make_unique<State::InStream>(*root_, 0);
}

// Does the reverse of StoredStreamReader: runs write on sub-stream 0 of a temporary root, reads
// that sub-stream back as a stored item and gives it the id asked for, so the result can sit among
// other stored items.
StoredItem capture_stream(int id, const std::function<void(State::OutStream&)>& write) {
    std::ostringstream os;
    {
        // The nested scopes close sub and then root before the bytes are taken.
        State::OutStream root(os);
        {
            State::OutStream sub(root, 0);
            write(sub);
            sub.close();
        }
        root.close();
    }
    std::istringstream is(os.str());
    State::InStream in(is);
    StoredItem item;
    read_stored_item(is, in, 0, item);
    item.id = id;
    return item;
}

}  // namespace tolvane
