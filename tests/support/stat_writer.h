// Writes 'STAT' resources of versions 4 to 10 from one description, in the record layouts of each
// version, for tests and fuzz seeds.
#pragma once

#include "tests/support/oldfile_writer.h"

#include <string>
#include <vector>

namespace tolvane::oldfile {

// The divisor and range of one of a window's three axis scales; each is written as an i16 and two
// f32s, 10 bytes, followed by 10 zero bytes from version 9 on.
struct StatScale {
    int div = 0;
    float min = 0, max = 0;
};

// One y-variable entry of a window's list: 2 bytes (name only) in a version 5 table window, 4
// bytes up to version 7, 6 bytes from version 8 (name, kind, visible, right, pad).
struct StatY {
    int name = 0;   // string index, negative allowed
    int kind = -1;  // versions 8 and later
    int visible = 1;
    int right = 0;
};

// The frame fields are written as i16s in the order top, left, bottom, right.
struct StatWindow {
    int top = 40, left = 10, bottom = 300, right = 400;
    int param = 0xffff;  // versions 7 and later
    int xvar = -1;       // -32768: a table window
    std::vector<StatY> ys;
    int labels[3] = {-1, -1, -1};  // versions 8 and later
    unsigned flagsA = 0, flagsB = 0;
    float singles[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    StatScale scales[3];
};

// One batch record: name i16, runs u16, init and final f64, geometric and a pad byte, 22 bytes,
// written only in versions 7 and later.
struct StatBatch {
    int name = -1;
    unsigned runs = 1;
    double init = 0, final = 0;
    int geometric = 0;
};

// The whole description; stat_resource picks from it the fields that version v holds and drops the
// rest.
struct StatModel {
    int eq[4] = {50, 20, 400, 500};  // top, left, bottom, right
    int parms[4] = {60, 520, 300, 760};
    unsigned flags = 1;
    int method = 2;  // index up to version 9; in version 10 the name is appended to the strings
    std::vector<std::string> strings;
    std::vector<std::pair<int, double>> changed;  // (string index, value)
    std::vector<StatWindow> windows;
    std::vector<StatBatch> batch;  // versions 7 and later
    int cur_batch = -1;
    int batch_mode = 0;
};

// Indexes outside 0 to 4 give null, and then version 10 appends no name.
inline const char* stat_method_name(int m) {
    static const char* const names[] = {"euler", "rk2", "rk4", "auto", "stiff"};
    return m >= 0 && m < 5 ? names[m] : nullptr;
}

// The resource of version v. Version 5 writes table windows as its short records.
inline std::string stat_resource(int v, const StatModel& m) {
    // A copy, since version 10 appends the method's name to the strings.
    std::vector<std::string> strings = m.strings;
    int method = m.method;
    if (v >= 10) {
        if (const char* n = stat_method_name(m.method)) strings.push_back(n);
        // The name lands after the model's own strings, so its index is their count: with two
        // strings, method becomes 2.
        method = static_cast<int>(m.strings.size());
    }
    BE body;  // everything after the 42-byte header
    const std::size_t header = 42;
    // Offsets in the header and records are counted from the start of the resource, so each one is
    // the 42 header bytes plus the body written so far.
    auto here = [&] { return static_cast<unsigned>(header + body.size()); };

    const unsigned strings_off = here();
    // Each string is a length byte and then its bytes, so strings are limited to 255 bytes.
    for (const std::string& s : strings) body.u8(static_cast<unsigned>(s.size())).raw(s);
    // Pads to an even length so that every later block starts on an even offset, since the
    // header's 42 is even: "ab" and "c" take 5 bytes and get one pad byte.
    if (body.size() % 2) body.u8(0);

    const unsigned parms_off = here();
    for (const auto& [name, value] : m.changed) body.u16(static_cast<unsigned>(name)).f64(value);

    // y-variable lists first, then the windows that point at them.
    std::vector<unsigned> ylist_off;
    // A window with no y-variables records the same offset as the list that follows it.
    for (const StatWindow& w : m.windows) {
        ylist_off.push_back(here());
        const bool short_rec = v <= 5 && w.xvar == -32768;
        for (const StatY& y : w.ys) {
            if (short_rec) {
                body.i16(y.name);
            } else if (v <= 7) {
                body.i16(y.name)
                    .u8(static_cast<unsigned>(y.visible))
                    .u8(static_cast<unsigned>(y.right));
            } else {
                body.i16(y.name)
                    .u8(static_cast<unsigned>(y.kind))
                    .u8(static_cast<unsigned>(y.visible))
                    .u8(static_cast<unsigned>(y.right))
                    .u8(0);
            }
        }
    }
    const unsigned windows_off = here();
    for (std::size_t i = 0; i < m.windows.size(); ++i) {
        const StatWindow& w = m.windows[i];
        const unsigned ny = static_cast<unsigned>(w.ys.size());
        BE rect;
        rect.i16(w.top).i16(w.left).i16(w.bottom).i16(w.right);
        BE tail;  // display flags, singles, 10-byte list, scales
        unsigned a = w.flagsA, b = w.flagsB;
        // Versions 5 and below keep the 0x200 display flag as bit 0x8 of the second word.
        if (v <= 5 && (a & 0x200)) {
            a &= ~0x200u;
            b |= 0x8;
        }
        if (v <= 8) a &= ~0x8u;  // set by the upgrade to version 9
        tail.u16(a).u16(b);
        for (float f : w.singles) tail.f32(f);
        tail.u16(0).u16(0);
        for (const StatScale& s : w.scales) {
            tail.i16(s.div).f32(s.min).f32(s.max);
            if (v >= 9) tail.zeros(10);
        }
        // A table window in version 5 and below is 16 bytes: two marker bytes, the frame, the
        // count, the list offset and two zero bytes, with no tail.
        if (v <= 5 && w.xvar == -32768) {
            body.u8(1).u8(0).raw(rect.b).u16(ny).u16(ylist_off[i]).zeros(2);
        } else if (v <= 6) {
            body.u16(0).raw(rect.b).u16(ny).u16(ylist_off[i]).i16(w.xvar).raw(tail.b);
        } else if (v == 7) {
            body.raw(rect.b)
                .u16(static_cast<unsigned>(w.param))
                .i16(w.xvar)
                .u16(ny)
                .u16(ylist_off[i])
                .raw(tail.b);
        } else {
            body.raw(rect.b)
                .u16(static_cast<unsigned>(w.param))
                .i16(w.xvar)
                .u16(ny)
                .u16(ylist_off[i]);
            for (int l : w.labels) body.i16(l);
            body.raw(tail.b);
        }
    }
    const unsigned batch_off = here();
    for (const StatBatch& s : m.batch)
        body.i16(s.name)
            .u16(s.runs)
            .f64(s.init)
            .f64(s.final)
            .u8(static_cast<unsigned>(s.geometric))
            .u8(0);

    BE h;
    h.i16(v).i16(m.eq[0]).i16(m.eq[1]).i16(m.eq[2]).i16(m.eq[3]).u16(m.flags);
    h.i16(m.parms[0])
        .i16(m.parms[1])
        .i16(m.parms[2])
        .i16(m.parms[3])
        .u16(static_cast<unsigned>(method));
    h.u16(static_cast<unsigned>(m.changed.size())).u16(parms_off);
    const unsigned nwin = static_cast<unsigned>(m.windows.size());
    const unsigned nstr = static_cast<unsigned>(strings.size());
    // Both branches write six words, so the header comes to 42 bytes in every version: 26 before
    // these words, 12 here, 4 after.
    if (v <= 6)
        h.u16(0).u16(0).u16(nwin).u16(windows_off).u16(nstr).u16(strings_off);
    else
        h.u16(nwin)
            .u16(windows_off)
            .u16(nstr)
            .u16(strings_off)
            .u16(static_cast<unsigned>(m.batch.size()))
            .u16(batch_off);
    if (v <= 6) h.zeros(0);
    h.i16(m.cur_batch).u8(static_cast<unsigned>(m.batch_mode)).u8(0);
    return h.b + body.b;
}

}  // namespace tolvane::oldfile
