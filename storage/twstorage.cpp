/*
 * Holds a model's text with its style runs, objects anchored at character positions (pictures and
 * reaction placeholders) and initial concentrations. It saves and loads them as tagged streams.
 * Edits to the text go through edit_runs and adjust_offsets so that run lengths and object
 * positions stay aligned with the characters. getEquations expands each reaction placeholder into
 * text made by a generator from a replaceable factory. insertChemRxns merges the generator's
 * reactions and concentrations back into the text and objects.
 */
#include "storage/twstorage.h"

#include "storage/chemrxn_generator.h"

#include "engine/cstring.h"
#include "platform/files/bigendian.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace tolvane {

namespace {

// Items of the stored form.
enum { item_text = 0, item_objects = 1, item_init_concs = 2, item_runs = 3, item_styles = 4 };
// Items of one object record, and of its reaction sub-stream.
enum { obj_position = 0, obj_picture = 1, obj_reaction = 3 };
// Item ids within a reaction's sub-stream.
enum { rxn_number = 0, rxn_lhs = 1, rxn_rhs = 2, rxn_kf = 3, rxn_kr = 4 };

// The engine's generator from the start: a constant initialisation, in place before any code of
// the program runs.
RxnGeneratorFactory rxn_factory = &make_chem_rxn_generator;

// A missing side gives empty text.
std::string side_text(const RCPtr<chemrxn::enode>& side) {
    return side ? side->text() : std::string();
}

using files::append_be32;
using files::be32;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Objects

void TWStorage::MacPict::save(State::OutStream& s) const { s.writeString(obj_picture, bytes_); }

// The handle is a 20-byte big-endian header followed by the left and right side texts. The header
// holds the number, the two text lengths, and the raw bits of kf and kr. For example, sides "A+B"
// and "C" give 24 bytes.
std::string TWStorage::ChemRxn::getHandle() const {
    const std::string lhs = side_text(getLHS()), rhs = side_text(getRHS());
    std::string out;
    append_be32(out, static_cast<std::uint32_t>(getNum()));
    append_be32(out, static_cast<std::uint32_t>(lhs.size()));
    append_be32(out, static_cast<std::uint32_t>(rhs.size()));
    const float kf = getKf(), kr = getKr();
    std::uint32_t u;
    std::memcpy(&u, &kf, 4);
    append_be32(out, u);
    std::memcpy(&u, &kr, 4);
    append_be32(out, u);
    return out + lhs + rhs;
}

RCPtr<TWStorage::ChemRxn> TWStorage::ChemRxn::from_handle(const std::string& data) {
    if (data.size() < 20) return RCPtr<ChemRxn>();
    // The lengths are held in 64 bits, so 20 + l + rl cannot wrap.
    const std::uint64_t l = be32(data, 4);
    const std::uint64_t rl = be32(data, 8);
    // A handle that is too short or inconsistent gives a null pointer, and addObject then drops
    // the object.
    if (20 + l + rl > data.size()) return RCPtr<ChemRxn>();
    const int number = static_cast<std::int32_t>(be32(data, 0));
    float kf, kr;
    std::uint32_t u = be32(data, 12);
    std::memcpy(&kf, &u, 4);
    u = be32(data, 16);
    std::memcpy(&kr, &u, 4);
    return RCPtr<ChemRxn>(
        new ChemRxn(chemrxn::rxn(number, data.substr(20, l), data.substr(20 + l, rl), kf, kr)));
}

void TWStorage::ChemRxn::save(State::OutStream& s) const {
    // The reaction is a sub-stream inside the object record, next to the record's position item.
    State::OutStream r(s, obj_reaction);
    r.writeInt(rxn_number, getNum());
    r.writeString(rxn_lhs, side_text(getLHS()));
    r.writeString(rxn_rhs, side_text(getRHS()));
    r.writeFloat(rxn_kf, getKf());
    r.writeFloat(rxn_kr, getKr());
    r.close();
}

// ---------------------------------------------------------------------------------------------
// Styles and runs

bool TWStorage::CmpTextStyle::operator()(const TextStyle& a, const TextStyle& b) const {
    // A lexicographic order over all fields, as the style table's map key requires.
    return std::tie(a.font, a.size, a.face, a.color.red, a.color.green, a.color.blue) <
           std::tie(b.font, b.size, b.face, b.color.red, b.color.green, b.color.blue);
}

std::vector<int> RxnGenerator::numbers() const {
    std::vector<int> out;
    // The numbers are ascending and start at 1.
    for (int i = 1; i < unique(); ++i)
        if (exists(i)) out.push_back(i);
    return out;
}

void TWStorage::set_rxn_generator_factory(RxnGeneratorFactory f) {
    // A null factory restores the built-in generator.
    rxn_factory = f ? f : &make_chem_rxn_generator;
}

void TWStorage::clear() {
    text_.clear();
    objects_.clear();
    init_concs_.clear();
    style_table_.clear();
    styles_.clear();
    runs_.clear();
}

int TWStorage::style_index(const TextStyle& style) {
    // emplace leaves an existing entry alone, so equal styles share one index and styles_[index]
    // always holds that style.
    auto [it, added] = style_table_.emplace(style, static_cast<int>(styles_.size()));
    if (added) styles_.push_back(style);
    return it->second;
}

void TWStorage::addStyleRun(const TextStyle& style, int count) {
    runs_.push_back(StyleRun{count, style_index(style)});
}

int TWStorage::StyleRunEnum::nextStyleRun(TextStyle& style) {
    // Returns -1 once all runs have been given.
    if (i_ >= s_.runs_.size()) return -1;
    const StyleRun& r = s_.runs_[i_++];
    style = s_.style(r.style);
    return r.count;
}

// Positive n inserts n characters at p; negative n deletes -n characters starting at p. Runs that
// shrink to zero are kept.
void TWStorage::edit_runs(int p, int n) {
    if (runs_.empty() || n == 0) return;
    if (n > 0) {
        // The inserted characters take the style of the run they fall into (the last run at the
        // end of the text).
        long long start = 0;
        for (StyleRun& r : runs_) {
            // An insertion at a run boundary joins the following run. For example, with runs 5 and
            // 3, inserting at p = 5 grows the second run.
            if (p < start + r.count) {
                r.count += n;
                return;
            }
            start += r.count;
        }
        runs_.back().count += n;
        return;
    }
    // Each run loses its overlap with [lo, hi). For example, with runs 5 and 3, deleting 4
    // characters at p = 3 leaves 3 and 1.
    const long long lo = p, hi = static_cast<long long>(p) - n;
    long long start = 0;
    for (StyleRun& r : runs_) {
        const long long end = start + r.count;
        const long long cut = std::max(0LL, std::min(end, hi) - std::max(start, lo));
        r.count -= static_cast<int>(cut);
        start = end;
    }
}

// ---------------------------------------------------------------------------------------------
// Objects

void TWStorage::addObject(int position, std::uint32_t type, const std::string& data) {
    // A position that already holds an object keeps it; unknown types and unreadable handles add
    // nothing.
    if (objects_.count(position) != 0) return;
    if (type == type_pict) {
        objects_.emplace(position, RCPtr<Object>(new MacPict(data)));
    } else if (type == type_crxn) {
        RCPtr<ChemRxn> r = ChemRxn::from_handle(data);
        if (r) objects_.emplace(position, RCPtr<Object>(r.get()));
    }
}

RCPtr<TWStorage::Object> TWStorage::Enum::nextObject(int& position) {
    position = it_->first;
    return (it_++)->second;
}

// Shifts every object at or after `from` by `by` into a new map. The shifted positions must stay
// strictly ascending and within int range. For example, objects at 2 and 6 shifted from 5 by -4
// collide at 2 and throw.
void TWStorage::adjust_offsets(int from, int by) {
    ObjectMap moved;
    int last = 0;
    bool first = true;
    for (const auto& [pos, obj] : objects_) {
        // Positions before `from` are unchanged.
        const long long np = pos >= from ? static_cast<long long>(pos) + by : pos;
        if (np < INT32_MIN || np > INT32_MAX || (!first && np <= last))
            throw std::runtime_error("TWStorage map has been corrupted!");
        last = static_cast<int>(np);
        first = false;
        // Positions arrive in ascending order, so the end is always the right hint.
        moved.emplace_hint(moved.end(), last, obj);
    }
    objects_ = std::move(moved);
}

// ---------------------------------------------------------------------------------------------
// Normalising

void TWStorage::fixText() {
    OffsetMap map;
    std::string out;
    out.reserve(text_.size());
    bool changed = false;
    for (std::size_t j = 0; j < text_.size(); ++j) {
        const char c = text_[j];
        // Removes NUL characters and the LF of each CR LF pair; a lone LF becomes CR. For example,
        // "a\r\nb" becomes "a\rb", and 'b' moves from 3 to 2. Each removed index goes into the
        // offset map.
        if ((c == '\n' && j > 0 && text_[j - 1] == '\r') || c == '\0') {
            map.insert(static_cast<int>(j), -1);
            changed = true;
        } else {
            out.push_back(c == '\n' ? '\r' : c);
        }
    }
    text_ = std::move(out);
    // With nothing removed, positions still match and need no translation.
    if (!changed) return;

    // Two objects that land on one character (an object sat on a removed one) keep the first.
    ObjectMap moved;
    for (const auto& [pos, obj] : objects_) moved.emplace(map(pos, false), obj);
    objects_ = std::move(moved);

    long long total = 0;
    int prev_end = 0;
    // Each run's end is translated as a running total, and its count becomes the distance from the
    // previous translated end. This way a removed character is taken from the run that held it.
    for (StyleRun& r : runs_) {
        total += r.count;
        const int end =
            map(static_cast<int>(std::clamp<long long>(total, INT32_MIN, INT32_MAX)), true);
        r.count = end - prev_end;
        prev_end = end;
    }
}

// ---------------------------------------------------------------------------------------------
// Stored form

void TWStorage::save(State::OutStream& s) const {
    // The text is always written. Styles are written only with runs, because only runs refer to
    // them.
    s.writeString(item_text, text_);
    if (!runs_.empty()) {
        State::OutStream runs(s, item_runs);
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            State::OutStream r(runs, static_cast<int>(i));
            r.writeInt(0, runs_[i].count);
            r.writeInt(1, runs_[i].style);
            r.close();
        }
        // The style table is a sibling item of the root stream, opened while the runs writer is
        // still open. It must be closed before `runs`, since both are children of `s`.
        State::OutStream table(s, item_styles);
        for (std::size_t k = 0; k < styles_.size(); ++k)
            State::writeFontInfo(table, static_cast<int>(k), styles_[k]);
        table.close();
        runs.close();
    }
    if (!objects_.empty()) {
        State::OutStream objs(s, item_objects);
        int i = 0;
        for (const auto& [pos, obj] : objects_) {
            // Object records are numbered in position order. Each holds its position followed by
            // the object's own items.
            State::OutStream o(objs, i++);
            o.writeInt(obj_position, pos);
            obj->save(o);
            o.close();
        }
        objs.close();
    }
    if (!init_concs_.empty()) {
        State::OutStream ics(s, item_init_concs);
        for (std::size_t i = 0; i < init_concs_.size(); ++i) {
            State::OutStream ic(ics, static_cast<int>(i));
            ic.writeString(0, init_concs_[i].name);
            ic.writeFloat(1, init_concs_[i].value);
            ic.close();
        }
        ics.close();
    }
}

void TWStorage::load(State::InStream& s) {
    // Everything is cleared first, so absent items leave empty state rather than old data.
    clear();
    text_ = s.readString(item_text);
    const long long text_len = static_cast<long long>(text_.size());

    {
        // An absent item gives an empty sub-stream, so a text without runs loads with no runs.
        State::InStream runs(s, item_runs);
        State::InStream table(s, item_styles);
        // Each stored index is resolved once through style_index, so duplicate stored styles merge
        // into one entry.
        std::map<int, int> entry_of;  // stored style index -> table entry
        long long covered = 0;
        for (int i = 0; i < runs.count(); ++i) {
            State::InStream r(runs, i);
            const int k = r.readInt(1, -1);
            // Run records refer to table entries by list index, so the index must be below the
            // table's count.
            if (k < 0 || k >= table.count()) throw std::runtime_error("invalid style index");
            auto found = entry_of.find(k);
            if (found == entry_of.end()) {
                TextStyle st;
                if (!State::readFontInfo(table, k, st))
                    throw std::runtime_error("missing style info");
                found = entry_of.emplace(k, style_index(st)).first;
            }
            // Runs cover the text and no more: counts are clamped to what is left of it.
            const long long count = std::clamp<long long>(r.readInt(0, 0), 0, text_len - covered);
            covered += count;
            runs_.push_back(StyleRun{static_cast<int>(count), found->second});
        }
    }

    {
        State::InStream objs(s, item_objects);
        for (int i = 0; i < objs.count(); ++i) {
            State::InStream o(objs, i);
            const int pos = o.readInt(obj_position, 0);
            // Objects outside the text and second objects at a taken position are skipped.
            if (pos < 0 || pos >= text_len || objects_.count(pos) != 0) continue;
            std::string pict = o.readString(obj_picture);
            // A non-empty picture takes priority; otherwise the record is tried as a reaction.
            if (!pict.empty()) {
                objects_.emplace(pos, RCPtr<Object>(new MacPict(std::move(pict))));
                continue;
            }
            State::InStream rs(o, obj_reaction);
            // A record with neither a picture nor a reaction is dropped.
            if (rs.count() == 0) continue;
            const int number = rs.readInt(rxn_number, 0);
            const std::string lhs = rs.readString(rxn_lhs);
            const std::string rhs = rs.readString(rxn_rhs);
            // Absent rate constants default to 1.
            const float kf = rs.readFloat(rxn_kf, 1.0f);
            const float kr = rs.readFloat(rxn_kr, 1.0f);
            objects_.emplace(pos,
                             RCPtr<Object>(new ChemRxn(chemrxn::rxn(number, lhs, rhs, kf, kr))));
        }
    }

    {
        State::InStream ics(s, item_init_concs);
        for (int i = 0; i < ics.count(); ++i) {
            State::InStream ic(ics, i);
            InitConc c;
            c.name = ic.readString(0);
            c.value = ic.readFloat(1, 0.0f);
            init_concs_.push_back(std::move(c));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reactions

void TWStorage::give_init_concs(RxnGenerator& gen) const {
    if (init_concs_.empty()) return;
    const std::vector<std::string> subs = gen.list_subs();
    for (const InitConc& c : init_concs_) {
        // Names are matched with cstring::equal against the generator's substances; unknown names
        // are skipped.
        const bool known = std::any_of(subs.begin(), subs.end(), [&](const std::string& s) {
            return cstring::equal(s, c.name);
        });
        if (known) gen.set_init(c.name, c.value);
    }
}

std::string TWStorage::getEquations(OffsetMap* map) const {
    const bool has_rxn = std::any_of(objects_.begin(), objects_.end(), [](const auto& o) {
        return o.second->getType() == type_crxn;
    });
    // Without any reaction placeholders, the text is already the equations.
    if (!has_rxn) return text_;
    std::unique_ptr<RxnGenerator> gen = rxn_factory();
    extractChemRxns(*gen);

    std::string out;
    std::size_t s = 0;
    for (const auto& [a, obj] : objects_) {
        if (obj->getType() != type_crxn) continue;
        // A position past the end of the text is clamped there. The next line skips an object
        // whose position lies inside text already emitted.
        const std::size_t at = std::min(static_cast<std::size_t>(a), text_.size());
        if (at < s) continue;
        out.append(text_, s, at - s);
        const int q = static_cast<int>(out.size());
        const std::string block = gen->generate(static_cast<const ChemRxn&>(*obj).getNum());
        out += block;
        if (map != nullptr) {
            // The replacement is recorded at its output position q, so positions in the result can
            // be mapped back to the stored text.
            map->insert(q, -static_cast<int>(block.size()));
            map->insert(q, 1);
        }
        // The placeholder character itself is not copied; the block takes its place.
        s = at + 1;
    }
    // Copies the text after the last placeholder.
    if (s < text_.size()) out.append(text_, s, std::string::npos);
    return out;
}

void TWStorage::extractChemRxns(RxnGenerator& gen) const {
    for (const auto& [pos, obj] : objects_)
        if (obj->getType() == type_crxn) gen.add(static_cast<const ChemRxn&>(*obj).rxn());
    // Concentrations are given after all reactions, so every substance they name is already known
    // to the generator.
    give_init_concs(gen);
}

void TWStorage::extractInitConcs(RxnGenerator& gen) const { give_init_concs(gen); }

void TWStorage::insertInitConcs(const RxnGenerator& gen) {
    // The generator's substance list, in its order, replaces the stored one entirely.
    init_concs_.clear();
    for (const std::string& name : gen.list_subs())
        init_concs_.push_back({name, gen.get_init(name)});
}

void TWStorage::insertChemRxns(const RxnGenerator& gen) {
    // 1. Reactions the generator no longer has go, with their placeholder and a line end after it;
    //    from the last to the first, so that earlier positions stay put.
    std::vector<int> gone;
    for (const auto& [pos, obj] : objects_)
        if (obj->getType() == type_crxn && !gen.exists(static_cast<const ChemRxn&>(*obj).getNum()))
            gone.push_back(pos);
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        const int a = *it;
        objects_.erase(a);
        int n = 0;
        // A placeholder past the end of the text removes no characters; later objects are still
        // shifted by zero.
        if (static_cast<std::size_t>(a) < text_.size()) {
            n = 1;
            const std::size_t next = static_cast<std::size_t>(a) + 1;
            // The following CR goes too, unless another object sits on it.
            if (next < text_.size() && text_[next] == '\r' && objects_.count(a + 1) == 0) n = 2;
            text_.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(n));
            edit_runs(a, -n);
        }
        // For example, a placeholder at 10 followed by a CR gives n = 2, and an object at 15 moves
        // to 13.
        adjust_offsets(a + 1, -n);
    }

    // 2. Reactions in number order: existing objects take the generator's reaction; new ones are
    //    inserted after the last reaction met (at the start of the text before any). The numbers
    //    come from the generator's list, so that a stored number near the int limit costs nothing.
    int ip = 0;
    for (int i : gen.numbers()) {
        auto existing = std::find_if(objects_.begin(), objects_.end(), [&](const auto& o) {
            return o.second->getType() == type_crxn &&
                   static_cast<const ChemRxn&>(*o.second).getNum() == i;
        });
        if (existing != objects_.end()) {
            // A new object rather than a change in place: copies of this storage share objects.
            existing->second = RCPtr<Object>(new ChemRxn(gen.find(i)));
            // The next new reaction goes after this placeholder and its CR, if one follows.
            ip = existing->first + 1;
            if (static_cast<std::size_t>(ip) < text_.size() && text_[ip] == '\r') ++ip;
            continue;
        }
        ip = std::min(ip, static_cast<int>(text_.size()));
        const bool cr_here = static_cast<std::size_t>(ip) < text_.size() && text_[ip] == '\r';
        // The space becomes the placeholder; a CR is added only when the text does not already
        // break the line there.
        const std::string ins = cr_here ? " " : " \r";
        // Objects at and after ip move first, so ip is free when the new object is placed. For
        // example, inserting at 0 into "x" gives " \rx" and moves an object at 0 to 2.
        adjust_offsets(ip, static_cast<int>(ins.size()));
        text_.insert(static_cast<std::size_t>(ip), ins);
        edit_runs(ip, static_cast<int>(ins.size()));
        // A taken position would mean the shift above failed to clear it.
        if (!objects_.emplace(ip, RCPtr<Object>(new ChemRxn(gen.find(i)))).second)
            throw std::runtime_error("object insertion failed");
        // Either the inserted CR or the one already in place sits at ip + 1, so ip + 2 is just
        // past the line end.
        ip += 2;
    }

    // 3. The generator's initial concentrations replace ours.
    insertInitConcs(gen);
}

}  // namespace tolvane
