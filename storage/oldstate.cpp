/*
 * Reads an old binary resource that holds a model's window layout and state, brings it up to
 * version 10 in place, and turns it into the "@" tagged state string. oldstate_convert runs the
 * whole path: state_validate clamps list counts to what fits, state_update applies one upgrade
 * step per version, and validation runs again before convert_state writes the method, parameters,
 * batch series and graph windows. The upgrade steps rewrite header fields and window records in
 * place, and append relocated lists at the end of the resource. Every read goes through Res, which
 * throws Damaged on any out-of-range access; the public functions catch it and report failure.
 * Offsets are 16 bits, so appended data must begin below 0x10000.
 */
#include "storage/oldstate.h"

#include "storage/state_stream.h"
#include "engine/cstring.h"
#include "platform/files/bigendian.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

namespace tolvane {

namespace {

// Any access outside the resource, or an offset that does not fit 16 bits.
struct Damaged {};

// Header fields.
constexpr std::size_t h_version = 0, h_eq_rect = 2, h_flags = 10, h_parm_rect = 12, h_method = 20,
                      h_parms = 22, h_batch = 34, h_cur_batch = 38, h_batch_mode = 40;
// flag_state gates every list beyond the header rectangles, flag_parms_open becomes
// parameters_open, and flag_batch gates the batch-series list.
constexpr unsigned flag_state = 1, flag_parms_open = 2, flag_batch = 8;

// Up to version 6 the window and string descriptors sit at 30 and 34. From version 7 they sit four
// bytes lower, and 34 is free for the batch descriptor (h_batch); v6_to_7 makes this move.
std::size_t windows_at(int v) { return v <= 6 ? 30 : 26; }
std::size_t strings_at(int v) { return v <= 6 ? 34 : 30; }

// Checked big-endian access to a resource.
struct Res {
    // A reference, so put16 and store_tlist change the caller's string itself.
    std::string& b;

    void need(std::size_t at, std::size_t n) const {
        // Tests at > size first, so that size - at cannot wrap around.
        if (at > b.size() || n > b.size() - at) throw Damaged{};
    }
    unsigned u8(std::size_t at) const {
        need(at, 1);
        return static_cast<unsigned char>(b[at]);
    }
    unsigned u16(std::size_t at) const {
        need(at, 2);
        return files::be16(b, at);
    }
    // The same 16 bits, read as two's complement; 0xffff reads as -1.
    int i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const {
        need(at, 4);
        return files::be32(b, at);
    }
    // The four big-endian bytes become the float's bit pattern unchanged.
    float f32(std::size_t at) const {
        const std::uint32_t u = u32(at);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double f64(std::size_t at) const {
        need(at, 8);
        const std::uint64_t u = files::be64(b, at);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // Four signed 16-bit words in the order top, left, bottom, right.
    Rect rect(std::size_t at) const {
        Rect r;
        r.top = static_cast<std::int16_t>(i16(at));
        r.left = static_cast<std::int16_t>(i16(at + 2));
        r.bottom = static_cast<std::int16_t>(i16(at + 4));
        r.right = static_cast<std::int16_t>(i16(at + 6));
        return r;
    }
    std::string bytes(std::size_t at, std::size_t n) const {
        need(at, n);
        return b.substr(at, n);
    }
    void put16(std::size_t at, unsigned v) {
        need(at, 2);
        files::put_be16(b, at, v);
    }
    // Whether a list {count, offset} at `desc` of records of `size` bytes lies inside.
    bool list_fits(std::size_t desc, std::size_t size) const {
        // Example: count 3, record size 10, offset 100, resource of 120 bytes: 30 bytes are needed
        // but only 20 follow, so the list does not fit.
        const std::size_t count = u16(desc), off = u16(desc + 2);
        return off <= b.size() && count * size <= b.size() - off;
    }
};

// A growable list of fixed-size records, stored at the end of the resource.
struct TList {
    std::size_t size;
    std::string data;
    unsigned count = 0;
    explicit TList(std::size_t record_size) : size(record_size) {}
    void add(const std::string& rec) {
        data += rec;
        // Each record is padded with zeros, or cut, to exactly `size` bytes, so record i always
        // starts at i * size.
        data.resize(static_cast<std::size_t>(count + 1) * size, '\0');
        ++count;
    }
};

// Appends the list's records and points the descriptor at `desc` (in `target`, a record about to
// be added, or the resource itself when target is null) at them.
void store_tlist(Res& r, const TList& t, std::string* target, std::size_t desc) {
    // An empty list gets offset 0. Any other list starts at the current end of the resource, which
    // must still be a 16-bit offset.
    const std::size_t off = t.count == 0 ? 0 : r.b.size();
    if (off > 0xffff || t.count > 0xffff) throw Damaged{};
    r.b += t.data;
    // A record's own lists are stored before the record itself is placed, so their descriptor goes
    // into the record's copy rather than into the resource.
    if (target != nullptr) {
        files::put_be16(*target, desc, t.count);
        files::put_be16(*target, desc + 2, static_cast<unsigned>(off));
    } else {
        r.put16(desc, t.count);
        r.put16(desc + 2, static_cast<unsigned>(off));
    }
}

// Record layout of a graph window by version.
struct WindowLayout {
    std::size_t size;    // record bytes
    std::size_t ylist;   // offset of the y-variable list descriptor
    std::size_t ysize;   // bytes per y-variable record
    std::size_t list10;  // offset of the 10-byte record list (0: none)
};

WindowLayout window_layout(int v, unsigned first_byte) {
    // Before version 6, a record whose first byte is nonzero is the short 16-byte form, and a zero
    // first byte marks the 70-byte form. Version 7 moves the y-list descriptor from 10 to 12,
    // version 8 adds 6 bytes, and version 9 and later adds 30 more.
    if (v <= 5 && first_byte != 0) return {16, 10, 2, 0};
    if (v <= 7) return {70, v <= 6 ? 10u : 12u, 4, 36};
    if (v == 8) return {76, 12, 6, 42};
    return {106, 12, 6, 42};
}

// Walks the window records of version v, calling f(record offset, layout) for each.
template <class F>
void each_window(Res& r, int v, F f) {
    const std::size_t desc = windows_at(v);
    const unsigned count = r.u16(desc);
    std::size_t at = r.u16(desc + 2);
    for (unsigned i = 0; i < count; ++i) {
        // Each record's layout is picked from its own first byte, so in version 5 the record sizes
        // can vary along the list.
        const WindowLayout l = window_layout(v, r.u8(at));
        f(at, l);
        at += l.size;
    }
}

int version_of(const Res& r) { return r.i16(h_version); }

// The string table, located once.
class Strings {
public:
    // Strings carry a one-byte length prefix. The table stops quietly at the first string that
    // runs past the end, and a descriptor outside the resource gives an empty table, so building
    // it never throws.
    Strings(const std::string& res, int version) {
        std::string copy = res;  // Res wants a mutable string; reads only
        Res r{copy};
        const std::size_t desc = strings_at(version);
        if (desc + 4 > res.size()) return;
        const unsigned count = r.u16(desc);
        std::size_t at = r.u16(desc + 2);
        for (unsigned i = 0; i < count; ++i) {
            if (at >= res.size()) break;
            const std::size_t n = static_cast<unsigned char>(res[at]);
            if (n > res.size() - at - 1) break;
            strings_.push_back(res.substr(at + 1, n));
            at += 1 + n;
        }
    }
    // A null result means an index outside the table; callers treat that name as unresolved.
    const std::string* get(int n) const {
        if (n < 0 || static_cast<std::size_t>(n) >= strings_.size()) return nullptr;
        return &strings_[static_cast<std::size_t>(n)];
    }
    std::size_t count() const { return strings_.size(); }

private:
    std::vector<std::string> strings_;
};

// ---------------------------------------------------------------------------------------------
// Validation

void validate(Res& r) {
    const int v = version_of(r);
    const unsigned flags = r.u16(h_flags);
    // Without the state flag, only the header is used, so no list is checked.
    if ((flags & flag_state) == 0) return;

    // Strings: the count stops at the first string that runs past the end.
    const std::size_t sdesc = strings_at(v);
    {
        const unsigned count = r.u16(sdesc);
        std::size_t at = r.u16(sdesc + 2);
        unsigned i = 0;
        for (; i < count; ++i) {
            if (at >= r.b.size()) break;
            const std::size_t n = static_cast<unsigned char>(r.b[at]);
            if (n > r.b.size() - at - 1) break;
            at += 1 + n;
        }
        // The count is lowered to the strings that fit rather than rejected, so later readers can
        // loop over the stored count without their own bounds checks.
        r.put16(sdesc, i);
    }

    // Parameter records are 10 bytes: a string index and a big-endian double.
    if (!r.list_fits(h_parms, 10)) r.put16(h_parms, 0);

    // Windows: the count stops at the first record that does not fit with its lists.
    {
        const std::size_t desc = windows_at(v);
        const unsigned count = r.u16(desc);
        std::size_t at = r.u16(desc + 2);
        unsigned i = 0;
        // Genuine windows have y-variable lists of their own, so together they fit the resource
        // once; lists shared by many records would multiply the work without new data.
        std::size_t ybytes = 0;
        for (; i < count; ++i) {
            if (at >= r.b.size()) break;
            const WindowLayout l = window_layout(v, static_cast<unsigned char>(r.b[at]));
            if (l.size > r.b.size() - at) break;
            if (!r.list_fits(at + l.ylist, l.ysize)) break;
            // Example: two records sharing one list of 100 six-byte entries in a 1000-byte
            // resource add 600 and then 1200 bytes, so the count is cut to 1.
            ybytes += r.u16(at + l.ylist) * l.ysize;
            if (ybytes > r.b.size()) break;
            if (l.list10 != 0 && !r.list_fits(at + l.list10, 10)) break;
            at += l.size;
        }
        r.put16(desc, i);
    }

    // Batch records are 22 bytes: name index, run count, initial and final doubles, and the
    // geometric byte at 20.
    if (v >= 7 && (flags & flag_batch) != 0 && !r.list_fits(h_batch, 22)) r.put16(h_batch, 0);
}

// ---------------------------------------------------------------------------------------------
// Upgrade steps

void v4_to_5(Res& r) {
    // Any nonzero flags become exactly state plus parameters-open; all other bits are dropped.
    if (r.u16(h_flags) != 0) r.put16(h_flags, flag_state | flag_parms_open);
}

// Short records become 70-byte records. Bytes 2 to 9 are copied across, and 0x8000 is put at 14.
// Each 2-byte y entry gains a visible byte and a left-axis byte. Long records keep their lists,
// and bit 0x8 of the word at 18 moves to bit 0x200 of the word at 16.
void v5_to_6(Res& r) {
    TList windows(70);
    std::vector<std::pair<std::string, TList>> built;
    each_window(r, 5, [&](std::size_t at, const WindowLayout& l) {
        std::string rec(70, '\0');
        if (l.size == 16) {
            rec.replace(2, 8, r.bytes(at + 2, 8));
            files::put_be16(rec, 14, 0x8000);
            TList ys(4);
            const unsigned n = r.u16(at + 10);
            const std::size_t yat = r.u16(at + 12);
            for (unsigned k = 0; k < n; ++k) {
                std::string y = r.bytes(yat + 2 * k, 2);
                y.push_back(1);  // visible
                y.push_back(0);  // left axis
                ys.add(y);
            }
            built.emplace_back(std::move(rec), std::move(ys));
        } else {
            rec = r.bytes(at, 70);
            Res w{rec};
            if (w.u16(18) & 0x8) {
                w.put16(16, w.u16(16) | 0x200);
                w.put16(18, w.u16(18) & ~0x8u);
            }
            // A list with record size 0 marks a record whose y-list descriptor stays as it is.
            built.emplace_back(std::move(rec), TList(0));
        }
    });
    // Lists are appended only after the walk, and the new window list replaces the old one. The
    // old bytes stay in the resource but are no longer pointed at.
    for (auto& [rec, ys] : built) {
        if (ys.size != 0) store_tlist(r, ys, &rec, 10);
        windows.add(rec);
    }
    store_tlist(r, windows, nullptr, windows_at(5));
}

void v6_to_7(Res& r, bool state) {
    // A resource without a state may end after its flags: then there is nothing to move.
    if (!state && r.b.size() < 38) return;
    const std::string lists = r.bytes(30, 8);
    r.b.replace(26, 8, lists);
    // Version 6 has no batch series: what was left at 34 is the old string table descriptor.
    r.put16(h_batch, 0);
    r.put16(h_batch + 2, 0);
    if (!state) return;
    each_window(r, 7, [&](std::size_t at, const WindowLayout&) {
        const std::string old = r.bytes(at, 70);
        std::string rec = old;
        // The rectangle moves from 2 to 0, 0xffff at 8 marks no parameter (convert_state tests for
        // it), the x variable moves from 14 to 10, and the y-list descriptor moves from 10 to 12.
        rec.replace(0, 8, old, 2, 8);     // rectangle
        files::put_be16(rec, 8, 0xffff);  // no parameter
        rec.replace(10, 2, old, 14, 2);   // x variable
        rec.replace(12, 4, old, 10, 4);   // y-variable list
        r.b.replace(at, 70, rec);
    });
}

void v7_to_8(Res& r) {
    TList windows(76);
    std::vector<std::pair<std::string, TList>> built;
    each_window(r, 7, [&](std::size_t at, const WindowLayout&) {
        const std::string old = r.bytes(at, 70);
        // Six 0xff bytes after byte 16 give the 76-byte record, and everything after them (list10
        // at 36) shifts to 42.
        std::string rec = old.substr(0, 16) + std::string(6, '\xff') + old.substr(16);
        TList ys(6);
        const unsigned n = r.u16(at + 12);
        const std::size_t yat = r.u16(at + 14);
        for (unsigned k = 0; k < n; ++k) {
            const std::string y = r.bytes(yat + 4 * k, 4);
            // Each y entry grows from 4 to 6 bytes: the name, a kind byte of 0xff (read as -1, so
            // write_window writes no kind), the old two bytes, then a zero.
            ys.add(y.substr(0, 2) + '\xff' + y.substr(2, 2) + '\0');
        }
        built.emplace_back(std::move(rec), std::move(ys));
    });
    for (auto& [rec, ys] : built) {
        store_tlist(r, ys, &rec, 12);
        windows.add(rec);
    }
    store_tlist(r, windows, nullptr, windows_at(8));
}

void v8_to_9(Res& r) {
    TList windows(106);
    each_window(r, 8, [&](std::size_t at, const WindowLayout&) {
        const std::string old = r.bytes(at, 76);
        std::string rec = old.substr(0, 46);
        Res w{rec};
        // Sets bit 3 of the word at 22, which write_window writes as item 32.
        w.put16(22, w.u16(22) | 0x8);
        // Each of the three 10-byte records at 46 is followed by 10 zero bytes, giving 46 + 60 =
        // 106 bytes, with scale k at 46 + 20k.
        for (int k = 0; k < 3; ++k) rec += old.substr(46 + 10 * k, 10) + std::string(10, '\0');
        windows.add(rec);
    });
    store_tlist(r, windows, nullptr, windows_at(9));
}

// The string table is copied to the end with the method's name appended, and h_method becomes that
// string's index. Example: method 2 with 7 strings appends "rk4" as string 7 and stores 7. A
// method of 5 or more adds no string, so the stored index has no string and convert_state writes
// no item 12.
void v9_to_10(Res& r) {
    static const char* const methods[] = {"euler", "rk2", "rk4", "auto", "stiff"};
    const unsigned count = r.u16(strings_at(9));
    std::size_t at = r.u16(strings_at(9) + 2);
    std::string table;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t n = r.u8(at);
        table += r.bytes(at, 1 + n);
        at += 1 + n;
    }
    const unsigned method = r.u16(h_method);
    unsigned newcount = count;
    if (method < 5) {
        table.push_back(static_cast<char>(std::strlen(methods[method])));
        table += methods[method];
        ++newcount;
    }
    const std::size_t off = r.b.size();
    if (off > 0xffff) throw Damaged{};
    r.b += table;
    r.put16(strings_at(10), newcount);
    r.put16(strings_at(10) + 2, static_cast<unsigned>(off));
    r.put16(h_method, count);
}

// ---------------------------------------------------------------------------------------------
// Conversion

void write_window(State::OutStream& list, int l, Res& r, std::size_t at, const Strings& str,
                  const WindowPlacement& place, const std::string* param) {
    // Writes one entry in the shape GraphWindowState reads: 0 bounds (through `place` when set), 1
    // parameter, 2 locked, 3 overlay, and under 4 the window's own state as item 0.
    State::OutStream entry(list, l);
    const Rect bounds = r.rect(at);
    entry.writeRect(0, place ? place(bounds) : bounds);
    if (param != nullptr) entry.writeString(1, *param);
    const int xvar = r.i16(at + 10);
    // An x variable of -32768 marks a table window. Only its y list and item 24 are written.
    const bool table = xvar == -32768;
    const unsigned fa = r.u16(at + 22), fb = r.u16(at + 24);
    const auto bit = [](unsigned f, int k) { return ((f >> k) & 1u) != 0; };
    if (!table) {
        entry.writeBool(2, bit(fa, 10));
        entry.writeBool(3, bit(fa, 5));
    }
    State::OutStream holder(entry, 4);
    State::OutStream st(holder, 0);

    {
        State::OutStream ys(st, 1);
        const unsigned n = r.u16(at + 12);
        const std::size_t yat = r.u16(at + 14);
        // k counts only written entries, so unresolved names leave no gaps in the item ids.
        int k = 0;
        for (unsigned i = 0; i < n; ++i) {
            const std::size_t y = yat + 6 * i;
            const int name = r.i16(y);
            const int kind = static_cast<std::int8_t>(r.u8(y + 2));
            // A negative name writes only item 1, holding the name negated.
            if (name < 0) {
                State::OutStream v(ys, k++);
                v.writeInt(1, -name);
                v.close();
            } else if (const std::string* s = str.get(name)) {
                State::OutStream v(ys, k++);
                v.writeString(0, *s);
                if (kind != -1) v.writeInt(1, kind);
                v.writeBool(2, r.u8(y + 3) != 0);
                v.writeBool(3, r.u8(y + 4) != 0);
                v.close();
            }
        }
        ys.close();
    }

    if (table) {
        st.writeBool(24, true);
    } else {
        // A time axis is written as no x-variable record at all: the reader then plots against
        // TIME, whereas a record with item 1 = -1 would mean the element index.
        if (xvar >= 0)
            if (const std::string* s = str.get(xvar)) {
                State::OutStream x(st, 0);
                x.writeString(0, *s);
                x.close();
            }
        const std::pair<int, int> flag_items[] = {{24, 8}, {2, 11}, {30, 9}, {32, 3},
                                                  {5, 2},  {6, 4},  {7, 7},  {10, 6}};
        // Each pair maps a bit of the flag word at 22 to a state item. Example: bit 11 becomes
        // item 2.
        for (auto [item, k] : flag_items) st.writeBool(item, bit(fa, k));
        st.writeBool(8, bit(fb, 0));
        st.writeBool(9, bit(fb, 1));
        // The four floats at bytes 26 to 41 become items 20 to 23.
        for (int k = 0; k < 4; ++k) st.writeFloat(20 + k, r.f32(at + 26 + 4 * k));
        for (int k = 0; k < 3; ++k) {
            const std::string* s = str.get(r.i16(at + 16 + 2 * k));
            State::OutStream label(st, 17 + k);
            // Item 0 is true when the label's string index does not resolve.
            label.writeBool(0, s == nullptr);
            if (s != nullptr) label.writeString(1, *s);
            label.close();
        }
        for (int k = 0; k < 3; ++k) {
            const std::size_t sc = at + 46 + 20 * k;
            const int div = r.i16(sc);
            // A scale whose division is zero is left out.
            if (div == 0) continue;
            State::OutStream scale(st, 11 + k);
            scale.writeInt(0, div);
            scale.writeDouble(1, r.f32(sc + 2));
            scale.writeDouble(2, r.f32(sc + 6));
            scale.close();
        }
    }
    st.close();
    holder.close();
    entry.close();
}

std::string convert_state(Res& r, const WindowPlacement& place) {
    // The resource is already at version 10 here, so the table is located at strings_at(10).
    const Strings str(r.b, 10);
    const unsigned flags = r.u16(h_flags);
    std::ostringstream os;
    os << '@';
    State::OutStream out(os);

    if (const std::string* m = str.get(static_cast<int>(r.u16(h_method)))) out.writeString(12, *m);

    {
        State::OutStream parms(out, 1);
        const unsigned n = r.u16(h_parms);
        const std::size_t at = r.u16(h_parms + 2);
        int k = 0;
        for (unsigned i = 0; i < n; ++i) {
            const std::string* name = str.get(static_cast<int>(r.u16(at + 10 * i)));
            if (name == nullptr) continue;
            // Pair k goes into items 2k and 2k + 1. Example: if the second of three names does not
            // resolve, the third goes into items 2 and 3.
            parms.writeString(2 * k, *name);
            parms.writeDouble(2 * k + 1, r.f64(at + 10 * i + 2));
            ++k;
        }
        parms.close();
    }

    if (flags & flag_batch) {
        const unsigned n = r.u16(h_batch);
        const std::size_t at = r.u16(h_batch + 2);
        const int cur = r.i16(h_cur_batch);
        int written = 0, new_cur = -1;
        State::OutStream series(out, 5);
        for (unsigned i = 0; i < n; ++i) {
            const std::size_t b = at + 22 * i;
            const int name = r.i16(b);
            // A negative name is a series without a parameter, so only its run count (item 2) is
            // written.
            const std::string* s = name < 0 ? nullptr : str.get(name);
            if (name >= 0 && s == nullptr) continue;  // unresolved: skipped
            // The current series keeps pointing at the same series after skipped ones.
            if (static_cast<int>(i) == cur) new_cur = written;
            State::OutStream e(series, written++);
            if (s != nullptr) {
                e.writeString(0, *s);
                e.writeInt(1, static_cast<int>(r.u8(b + 20)));
            }
            e.writeInt(2, static_cast<int>(r.u16(b + 2)));
            if (s != nullptr) {
                e.writeDouble(3, r.f64(b + 4));
                e.writeDouble(4, r.f64(b + 12));
            }
            e.close();
        }
        series.close();
        // Item 4 is written only when the current series was kept.
        if (new_cur >= 0) out.writeInt(4, new_cur);
        out.writeInt(3, static_cast<int>(r.u8(h_batch_mode)));
    }

    {
        State::OutStream windows(out, 11);
        int l = 0;
        each_window(r, 10, [&](std::size_t at, const WindowLayout&) {
            // 0xffff at 8 means no parameter. A window whose parameter does not resolve is
            // dropped, and l counts only the windows written.
            const unsigned p = r.u16(at + 8);
            const std::string* param = nullptr;
            if (p != 0xffff) {
                param = str.get(static_cast<int>(p));
                if (param == nullptr) return;  // a parameter that no longer resolves
                // A parameter equal to TIME under cstring::equal is written as no parameter at
                // all.
                if (cstring::equal(*param, "TIME")) param = nullptr;
            }
            write_window(windows, l++, r, at, str, place, param);
        });
        windows.close();
    }
    out.close();
    return os.str();
}

}  // namespace

bool state_validate(std::string& res) {
    // Fewer than two bytes cannot hold the version word.
    if (res.size() < 2) return false;
    try {
        Res r{res};
        validate(r);
        return true;
    } catch (const Damaged&) {
        return false;
    }
}

bool state_update(std::string& res) {
    try {
        Res r{res};
        int v = version_of(r);
        // Only versions 4 to 10 are accepted. The version word is rewritten after each step, so it
        // always names the layout reached so far.
        if (v < 4 || v > 10) return false;
        bool state = (r.u16(h_flags) & flag_state) != 0;
        for (; v < 10; ++v) {
            switch (v) {
            case 4:
                // The step may turn the state flag on: the lists it brings in are checked now.
                v4_to_5(r);
                state = (r.u16(h_flags) & flag_state) != 0;
                validate(r);
                break;
            case 5:
                if (state) v5_to_6(r);
                break;
            case 6: v6_to_7(r, state); break;
            case 7:
                if (state) v7_to_8(r);
                break;
            case 8:
                if (state) v8_to_9(r);
                break;
            case 9:
                if (state) v9_to_10(r);
                break;
            }
            r.put16(h_version, static_cast<unsigned>(v + 1));
        }
        return true;
    } catch (const Damaged&) {
        return false;
    }
}

// Returns nothing for a resource too short for its version word, or for an index outside the
// string table.
std::optional<std::string> string_lookup(const std::string& res, int n) {
    if (res.size() < 2) return std::nullopt;
    std::string copy = res;
    const Strings s(res, version_of(Res{copy}));
    if (const std::string* p = s.get(n)) return *p;
    return std::nullopt;
}

std::optional<ConvertedState> oldstate_convert(std::string res, const WindowPlacement& place) {
    try {
        // Validation runs again after the upgrade, so the lists that the steps appended are
        // checked too. `res` is taken by value, so the caller's bytes never change.
        if (!state_validate(res) || !state_update(res) || !state_validate(res)) return std::nullopt;
        Res r{res};
        ConvertedState out;
        const Rect eq = r.rect(h_eq_rect);
        out.equations_bounds = place ? place(eq) : eq;
        const unsigned flags = r.u16(h_flags);
        out.parameters_open = (flags & flag_parms_open) != 0;
        // Without the state flag, only the equations rectangle and parameters_open are filled in.
        if ((flags & flag_state) == 0) return out;
        const Rect parms = r.rect(h_parm_rect);
        out.parameters_bounds = place ? place(parms) : parms;
        out.state = convert_state(r, place);
        return out;
    } catch (const Damaged&) {
        return std::nullopt;
    }
}

}  // namespace tolvane
