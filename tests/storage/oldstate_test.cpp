/*
 * Tests oldstate_convert, which turns an old binary resource (versions 4 to 10, built by
 * stat_resource from a StatModel) into a current "@" state string, the equations and parameters
 * window bounds, and a parameters_open flag. common_model mixes string-table indices that resolve
 * with ones that do not, so the tests can check that unresolved references are dropped rather than
 * carried over. Reader skips the mark and opens the root stream for reading items back. Other
 * tests cover the header flags, refused input, the placement callback, the 16-bit offset limit,
 * state_validate and string_lookup on damaged tables, y lists shared between windows, and every
 * truncation and single-bit flip.
 */
#include "storage/oldstate.h"

#include "storage/state_stream.h"
#include "tests/support/stat_writer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tolvane {
namespace {

using oldfile::stat_resource;
using oldfile::StatBatch;
using oldfile::StatModel;
using oldfile::StatWindow;
using oldfile::StatY;

// Strings: 0 k, 1 x, 2 y, 3 time, 4 kk
StatModel common_model() {
    StatModel m;
    m.flags = 3;
    m.method = 2;
    m.strings = {"k", "x", "y", "time", "kk"};
    // There are only five strings, so index 9 resolves to nothing; only the k and kk pairs reach
    // item 1.
    m.changed = {{0, 2.5}, {9, 1.0}, {4, -3.0}};  // 9 does not resolve
    StatWindow time_graph;
    time_graph.top = 41;
    time_graph.xvar = -1;
    // The first field indexes the string table: 2 is y, 1 is x and 77 resolves to nothing; -3
    // becomes a record holding only item 1 = 3.
    time_graph.ys = {{2, -1, 1, 0}, {-3, -1, 0, 0}, {77, -1, 1, 1}, {1, -1, 0, 1}};
    // Of these bits, ConvertedItems checks bit 10 (0x400) as locked and bit 5 (0x20) as overlay.
    time_graph.flagsA = 0x8 | 0x200 | 0x400 | 0x20 | 0x100 | 0x4;
    time_graph.flagsB = 3;
    // Scales 0 and 2 become items 11 and 13; scale 1 keeps zero divisions, so item 12 is not
    // written.
    time_graph.scales[0] = {5, 0.0f, 10.0f};
    time_graph.scales[2] = {30, -1.0f, 1.0f};
    StatWindow phase;
    phase.top = 42;
    phase.xvar = 1;
    phase.ys = {{2, -1, 1, 0}};
    phase.flagsA = 0x8 | 0x800;
    StatWindow table;
    table.top = 43;
    table.xvar = -32768;
    table.ys = {{0, -1, 1, 0}, {2, -1, 1, 0}};
    StatWindow lost_x;
    lost_x.top = 44;
    lost_x.xvar = 60;  // does not resolve
    lost_x.flagsA = 0x8;
    m.windows = {time_graph, phase, table, lost_x};
    return m;
}

struct Reader {
    std::istringstream is;
    State::InStream in;
    // The comma expression consumes the "@" before InStream reads from is, and is must be declared
    // before in so that it is constructed first.
    explicit Reader(const std::string& state) : is(state), in((is.get(), is)) {}
};

TEST(OldState, EveryVersionConvertsToTheSameState) {
    const StatModel m = common_model();
    // Version 10 is the reference that versions 4 to 9 must match byte for byte.
    const auto v10 = oldstate_convert(stat_resource(10, m));
    ASSERT_TRUE(v10);
    ASSERT_FALSE(v10->state.empty());
    for (int v = 4; v <= 9; ++v) {
        const auto c = oldstate_convert(stat_resource(v, m));
        ASSERT_TRUE(c) << "version " << v;
        EXPECT_EQ(c->state, v10->state) << "version " << v;
        EXPECT_EQ(c->equations_bounds, v10->equations_bounds) << "version " << v;
        EXPECT_EQ(c->parameters_bounds, v10->parameters_bounds) << "version " << v;
        // common_model's flags give parameters_open true in every version.
        EXPECT_TRUE(c->parameters_open) << "version " << v;
    }
    EXPECT_EQ(v10->equations_bounds, (Rect{50, 20, 400, 500}));
    EXPECT_EQ(v10->parameters_bounds, (Rect{60, 520, 300, 760}));
}

TEST(OldState, ConvertedItems) {
    const auto c = oldstate_convert(stat_resource(10, common_model()));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->state[0], '@');
    Reader r(c->state);
    State::InStream& in = r.in;
    EXPECT_EQ(in.readString(12), "rk4");
    {
        State::InStream p(in, 1);
        // Two name/value pairs, k = 2.5 and kk = -3, as four items; the entry with index 9 is
        // gone.
        EXPECT_EQ(p.count(), 4);
        EXPECT_EQ(p.readString(0), "k");
        EXPECT_EQ(p.readDouble(1, 0), 2.5);
        EXPECT_EQ(p.readString(2), "kk");
        EXPECT_EQ(p.readDouble(3, 0), -3.0);
    }
    EXPECT_FALSE(in.has(5));  // no batch flag
    EXPECT_FALSE(in.has(4));
    EXPECT_FALSE(in.has(3));
    State::InStream wins(in, 11);
    // All four windows stay; lost_x loses only its x-variable record, not its window.
    ASSERT_EQ(wins.count(), 4);

    // The time graph.
    State::InStream e0(wins, 0);
    Rect rect;
    ASSERT_TRUE(e0.readRect(0, rect));
    // Only top comes from the StatWindow (41).
    EXPECT_EQ(rect, (Rect{41, 10, 300, 400}));
    EXPECT_FALSE(e0.has(1));
    EXPECT_TRUE(e0.readBool(2, false));  // locked, bit 10
    EXPECT_TRUE(e0.readBool(3, false));  // overlay, bit 5
    State::InStream h0(e0, 4);
    State::InStream s0(h0, 0);
    EXPECT_FALSE(s0.has(0));  // time axis: no x-variable record
    {
        State::InStream ys(s0, 1);
        // Of the four ys, 77 does not resolve, so three records remain.
        ASSERT_EQ(ys.count(), 3);  // the unresolved one is skipped
        State::InStream y0(ys, 0);
        EXPECT_EQ(y0.readString(0), "y");
        EXPECT_FALSE(y0.has(1));  // kind -1 is not written
        EXPECT_TRUE(y0.readBool(2, false));
        EXPECT_FALSE(y0.readBool(3, true));
        State::InStream y1(ys, 1);
        EXPECT_EQ(y1.count(), 1);
        EXPECT_EQ(y1.readInt(1, 0), 3);
        State::InStream y2(ys, 2);
        EXPECT_EQ(y2.readString(0), "x");
        EXPECT_TRUE(y2.readBool(3, false));
    }
    const std::pair<int, bool> flags[] = {{24, true}, {2, false}, {30, true}, {32, true},
                                          {5, true},  {6, false}, {7, false}, {10, false},
                                          {8, true},  {9, true}};
    // Each item is read with the opposite of the expected value as its default, so an absent item
    // fails the check instead of passing by accident.
    for (auto [item, want] : flags) EXPECT_EQ(s0.readBool(item, !want), want) << "item " << item;
    EXPECT_EQ(s0.readFloat(20, 0), 0.25f);
    EXPECT_EQ(s0.readFloat(23, 0), 1.0f);
    for (int l = 17; l <= 19; ++l) {
        State::InStream lab(s0, l);
        EXPECT_TRUE(lab.readBool(0, false)) << l;
        EXPECT_FALSE(lab.has(1)) << l;
    }
    {
        State::InStream sc(s0, 11);
        EXPECT_EQ(sc.readInt(0, 0), 5);
        EXPECT_EQ(sc.readDouble(1, -1), 0.0);
        EXPECT_EQ(sc.readDouble(2, -1), 10.0);
        EXPECT_FALSE(s0.has(12));  // 0 divisions: automatic
        State::InStream sc3(s0, 13);
        // Scale 2's 30 divisions land in item 13.
        EXPECT_EQ(sc3.readInt(0, 0), 30);
    }

    // The phase plot: x variable by name.
    State::InStream e1(wins, 1);
    {
        State::InStream h1(e1, 4);
        State::InStream st(h1, 0);
        State::InStream x(st, 0);
        EXPECT_EQ(x.readString(0), "x");
        EXPECT_FALSE(x.has(1));
        EXPECT_TRUE(st.readBool(2, false));  // bit 11
    }

    // The table window: y variables and item 24 only; no lock or overlay in the entry.
    State::InStream e2(wins, 2);
    EXPECT_FALSE(e2.has(2));
    EXPECT_FALSE(e2.has(3));
    {
        State::InStream h2(e2, 4);
        State::InStream st(h2, 0);
        // The table entry holds only item 24 and its y sub-stream, item 1.
        EXPECT_EQ(st.count(), 2);
        EXPECT_TRUE(st.readBool(24, false));
        State::InStream ys(st, 1);
        // Both y indices, 0 (k) and 2 (y), resolve.
        EXPECT_EQ(ys.count(), 2);
    }

    // An x variable that no longer resolves leaves no record.
    State::InStream e3(wins, 3);
    State::InStream h3(e3, 4);
    State::InStream st3(h3, 0);
    EXPECT_FALSE(st3.has(0));
}

TEST(OldState, HeaderFlagsAndMethods) {
    struct Case {
        const char* name;
        int version;
        unsigned flags;
        int method;
        bool open;
        // Method 7 has no name, so its case expects the read of item 12 to equal the empty name.
        const char* method_name;  // "" for absent
    };
    const Case cases[] = {
        {"version 4 flags 5 upgrade to 3", 4, 5, 0, true, "euler"},
        {"version 4 flags 4 upgrade to 3", 4, 4, 1, true, "rk2"},
        {"version 9 method 2", 9, 1, 2, false, "rk4"},
        {"version 8 method 4", 8, 1, 4, false, "stiff"},
        {"version 9 unknown method", 9, 1, 7, false, ""},
        {"version 7 auto", 7, 3, 3, true, "auto"},
    };
    for (const Case& c : cases) {
        StatModel m;
        m.flags = c.flags;
        m.method = c.method;
        m.strings = {"a"};
        const auto conv = oldstate_convert(stat_resource(c.version, m));
        ASSERT_TRUE(conv) << c.name;
        EXPECT_EQ(conv->parameters_open, c.open) << c.name;
        ASSERT_FALSE(conv->state.empty()) << c.name;
        Reader r(conv->state);
        EXPECT_EQ(r.in.readString(12), c.method_name) << c.name;
    }
}

TEST(OldState, WithoutStateOnlyTheEquationsWindow) {
    StatModel m;
    m.flags = 2;
    for (int v : {7, 10}) {
        const std::string res = stat_resource(v, m);
        // The resource cut to its first 12 bytes must give the same result as the whole resource.
        for (const std::string& bytes : {res, res.substr(0, 12)}) {
            const auto c = oldstate_convert(bytes);
            ASSERT_TRUE(c) << v << " " << bytes.size();
            EXPECT_EQ(c->equations_bounds, (Rect{50, 20, 400, 500}));
            EXPECT_FALSE(c->parameters_bounds);
            EXPECT_EQ(c->state, "");
            EXPECT_TRUE(c->parameters_open);
        }
    }
}

TEST(OldState, RefusedResources) {
    const StatModel m = common_model();
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string v3 = stat_resource(5, m);
    // Byte 1 holds the version, so overwriting it makes the resource claim versions 3 and 11,
    // which are outside the accepted range.
    v3[1] = 3;
    std::string v11 = stat_resource(10, m);
    v11[1] = 11;
    const Case cases[] = {
        {"empty", ""},
        {"one byte", std::string(1, '\0')},
        {"version 3", v3},
        {"version 11", v11},
        {"header cut inside the lists", stat_resource(10, m).substr(0, 30)},
    };
    // Every case here returns an empty result rather than a partial conversion.
    for (const Case& c : cases) EXPECT_FALSE(oldstate_convert(c.bytes)) << c.name;
}

TEST(OldState, TimeAsParameterNameMeansNone) {
    StatModel m;
    // "TiMe" in mixed case still counts as time, so window w gets no parameter item.
    m.strings = {"TiMe", "k", "x"};
    StatWindow w;
    w.param = 0;
    StatWindow named;
    named.param = 1;
    StatWindow lost;
    lost.param = 40;
    m.windows = {w, named, lost};
    for (int v : {7, 8, 9, 10}) {
        const auto c = oldstate_convert(stat_resource(v, m));
        ASSERT_TRUE(c) << v;
        Reader r(c->state);
        State::InStream wins(r.in, 11);
        // Window lost points at string 40, which does not exist, so of three windows two are
        // converted.
        ASSERT_EQ(wins.count(), 2) << v;  // the unresolved parameter drops its window
        State::InStream e0(wins, 0);
        EXPECT_FALSE(e0.has(1)) << v;
        State::InStream e1(wins, 1);
        EXPECT_EQ(e1.readString(1), "k") << v;
    }
}

TEST(OldState, BatchSeriesKeepTheirCurrentSeries) {
    StatModel m;
    m.flags = 1 | 8;
    m.strings = {"k", "x"};
    // Index 99 does not resolve and is dropped; -1 is kept as an entry without a name.
    m.batch = {{0, 5, 1.0, 2.0, 1}, {99, 3, 0, 0, 0}, {-1, 7, 0, 0, 0}, {1, 4, 0.5, 8.0, 0}};
    m.batch_mode = 2;
    struct Case {
        int cur;
        int want;  // -1: no item 4
    };
    for (const Case c :
         {Case{3, 2}, Case{2, 1}, Case{0, 0}, Case{1, -1}, Case{-1, -1}, Case{9, -1}}) {
        m.cur_batch = c.cur;
        for (int v : {7, 8, 9, 10}) {
            const auto conv = oldstate_convert(stat_resource(v, m));
            ASSERT_TRUE(conv);
            Reader r(conv->state);
            EXPECT_EQ(r.in.readInt(4, -1), c.want) << "cur " << c.cur << " version " << v;
            // batch_mode lands in item 3.
            EXPECT_EQ(r.in.readInt(3, -1), 2);
            State::InStream s(r.in, 5);
            ASSERT_EQ(s.count(), 3);
            State::InStream s0(s, 0);
            EXPECT_EQ(s0.readString(0), "k");
            EXPECT_EQ(s0.readInt(1, 0), 1);
            EXPECT_EQ(s0.readInt(2, 0), 5);
            // Entry 0's fields land in items 1, 2 and 4 as read here.
            EXPECT_EQ(s0.readDouble(4, 0), 2.0);
            State::InStream s1(s, 1);
            EXPECT_EQ(s1.count(), 1);
            EXPECT_EQ(s1.readInt(2, 0), 7);
            State::InStream s2(s, 2);
            EXPECT_EQ(s2.readString(0), "x");
        }
    }
}

TEST(OldState, StringTableCutShortLosesOnlyTheMissingStrings) {
    StatModel m;
    m.strings = {"alpha", "beta", "gamma"};
    m.changed = {{0, 1.0}, {1, 2.0}, {2, 3.0}};
    std::string res = stat_resource(10, m);
    // Point the table at a copy at the very end whose last string is cut.
    const std::size_t off = res.size();
    // Length-prefixed copies of the three strings, the last of which declares 5 bytes but has only
    // 3.
    res += std::string(
        "\x05"
        "alpha"
        "\x04"
        "beta"
        "\x05"
        "gam",
        15);
    oldfile::put16(res, 30, 3);
    // Header offsets 30 and 32 are set to the table's count and to the start of the appended copy.
    oldfile::put16(res, 32, static_cast<unsigned>(off));
    const auto c = oldstate_convert(res);
    ASSERT_TRUE(c);
    Reader r(c->state);
    State::InStream p(r.in, 1);
    // alpha and beta keep their pairs (4 items), and gamma's value is dropped with its cut name.
    EXPECT_EQ(p.count(), 4);
    EXPECT_EQ(p.readString(2), "beta");
    // string_lookup reads the raw resource, so it too must stop at the cut string and at negative
    // indices.
    EXPECT_EQ(string_lookup(res, 1), "beta");
    EXPECT_FALSE(string_lookup(res, 2));  // the lookup on the unvalidated table stops as well
    EXPECT_FALSE(string_lookup(res, -1));
}

TEST(OldState, PlacementAppliesToEveryRectangle) {
    const auto shift = [](const Rect& r) {
        return Rect{static_cast<std::int16_t>(r.top + 100), r.left,
                    static_cast<std::int16_t>(r.bottom + 100), r.right};
    };
    // The placement callback moves every rectangle down by 100: 50→150, 60→160 and the window's
    // 41→141.
    const auto c = oldstate_convert(stat_resource(10, common_model()), shift);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->equations_bounds.top, 150);
    EXPECT_EQ(c->parameters_bounds->top, 160);
    Reader r(c->state);
    State::InStream wins(r.in, 11);
    State::InStream e0(wins, 0);
    Rect rect;
    ASSERT_TRUE(e0.readRect(0, rect));
    EXPECT_EQ(rect.top, 141);
}

TEST(OldState, UpgradeFailsWhenOffsetsNoLongerFit16Bits) {
    StatModel m = common_model();
    std::string v7 = stat_resource(7, m);
    // Padding past 65535 bytes means data appended during conversion would need an offset above 16
    // bits, which fails for version 7.
    v7.resize(70000, '\0');
    EXPECT_FALSE(oldstate_convert(v7));
    std::string v10 = stat_resource(10, m);
    v10.resize(70000, '\0');
    EXPECT_TRUE(oldstate_convert(v10));  // nothing to append
}

TEST(OldState, ValidationShortensDamagedLists) {
    StatModel m = common_model();
    for (int v = 4; v <= 10; ++v) {
        std::string res = stat_resource(v, m);
        // The window list claims far more records than there are.
        oldfile::put16(res, v <= 6 ? 30 : 26, 500);
        // state_validate rewrites the resource in place, cutting the count down to the records
        // that are really there.
        ASSERT_TRUE(state_validate(res));
        {
            // The count is stored big-endian, high byte first.
            const unsigned count = static_cast<unsigned char>(res[v <= 6 ? 30 : 26]) << 8 |
                                   static_cast<unsigned char>(res[(v <= 6 ? 30 : 26) + 1]);
            EXPECT_EQ(count, 4u) << "version " << v;
        }
        const auto c = oldstate_convert(res);
        ASSERT_TRUE(c) << v;
    }
}

TEST(OldState, SharedYListsDoNotMultiplyTheWork) {
    StatModel m;
    m.strings = {"y"};
    StatWindow w;
    m.windows.assign(40, w);
    m.windows[0].ys.assign(400, StatY{0, -1, 1, 0});
    std::string res = stat_resource(10, m);
    // Point every window at the first window's y-variable list.
    const std::size_t wat =
        static_cast<unsigned char>(res[28]) << 8 | static_cast<unsigned char>(res[29]);
    const std::size_t first_list =
        static_cast<unsigned char>(res[wat + 14]) << 8 | static_cast<unsigned char>(res[wat + 15]);
    for (int i = 0; i < 40; ++i) {
        // Window records are 106 bytes long, with the y count at +12 and the list offset at +14,
        // so all 40 windows now name the same 400-entry list.
        oldfile::put16(res, wat + 106 * i + 12, 400);
        oldfile::put16(res, wat + 106 * i + 14, static_cast<unsigned>(first_list));
    }
    const std::size_t genuine = res.size();
    const auto c = oldstate_convert(res);
    ASSERT_TRUE(c);
    Reader r(c->state);
    State::InStream wins(r.in, 11);
    // Each shared list counts against the resource's own length, so the number of windows kept is
    // that length divided by one list's 2400 bytes (400 × 6).
    EXPECT_EQ(wins.count(), static_cast<int>(genuine / (400 * 6)));
}

TEST(OldState, EveryTruncationAndByteFlipIsHandled) {
    StatModel m = common_model();
    // Adds a batch entry so that the batch section is also truncated and flipped.
    m.flags = 1 | 2 | 8;
    m.batch = {{0, 5, 1.0, 2.0, 1}};
    m.cur_batch = 0;
    for (int v = 4; v <= 10; ++v) {
        const std::string good = stat_resource(v, m);
        auto check = [&](const std::string& bytes) {
            const auto c = oldstate_convert(bytes);
            // The only rule checked is that no conversion crashes and any state produced has at
            // most the four real windows.
            if (c && !c->state.empty()) {
                Reader r(c->state);
                State::InStream wins(r.in, 11);
                EXPECT_LE(wins.count(), 4);
            }
        };
        for (std::size_t n = 0; n < good.size(); ++n) check(good.substr(0, n));
        for (std::size_t i = 0; i < good.size(); ++i)
            for (int bit = 0; bit < 8; ++bit) {
                std::string b = good;
                b[i] = static_cast<char>(b[i] ^ (1 << bit));
                check(b);
            }
    }
}

}  // namespace
}  // namespace tolvane
