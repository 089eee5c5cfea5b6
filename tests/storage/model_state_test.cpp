/*
 * Tests that a ModelState turns into a byte string and back: encode_model_state writes an "@"
 * mark, then a root stream of numbered items, then a table of contents (TOC) and a trailer, and
 * decode_model_state reads that string back. Two golden-byte tests fix the exact layout.
 * full_state fills the fields so a round trip can compare them and re-encode to the same bytes.
 * state_of builds hand-made root streams with State::OutStream to test absent items, damaged input
 * and a shared oversized string, and ModelState::complete shows how far decoding got before it
 * stopped.
 */
#include "storage/model_state.h"

#include "test_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace tolvane {
namespace {

using testing_bytes::hex;

// 0.001 as a little-endian double.
const char* const k0001 = "fc a9 f1 d2 4d 62 50 3f ";

// A state with nothing but the method, as a freshly compiled rk4 model saves it: every byte
// derived by hand from the format (positions count the "@").
TEST(ModelStateString, GoldenBytesOfAFreshModel) {
    // Only imethod is set; the golden bytes show that items 1, 16, 5, 13, 14, 10 and 11 are still
    // written, as empty, and that the three tolerances are written with their 0.001 default.
    ModelState m;
    m.imethod = "rk4";
    const std::string expected =
        std::string("40 ") +
        // @1 item 12 "rk4"
        "f8 06 72 6b 34 "
        // @6 item 1, @8 item 16, @10 item 5: empty sub-streams
        "f6 00 f6 00 f6 00 "
        // @12 item 3: int 0; @14 item 19: bool false
        "fe 00 00 00 "
        // @16 item 9, @25 item 22: 0.001
        "fa " +
        k0001 + "fa " + k0001 +
        // @34 item 13, @36 item 14: empty
        "f6 00 f6 00 "
        // @38 item 15: 0.001
        "fa " +
        k0001 +
        // @47 item 10, @49 item 11: empty
        "f6 00 f6 00 "
        // @51 TOC: 13 entries (1,6) (3,12) (5,10) (9,16) (10,47) (11,49) (12,1)
        // (13,34) (14,36) (15,38) (16,8) (19,14) (22,25)
        "1a 02 0c 06 18 0a 14 12 20 14 5e 16 62 18 02 1a 44 1c 48 1e 4c 20 10 26 1c 2c 32 "
        // @78 trailer: packed 51, zeros to 86
        "66 00 00 00 00 00 00 00";
    const std::string bytes = encode_model_state(m);
    EXPECT_EQ(hex(bytes), expected);
    // 86 is the 51 bytes up to the TOC, plus the 27-byte TOC, plus the 8-byte trailer.
    EXPECT_EQ(bytes.size(), 86u);
}

// Parameter k changed to 3 and the method euler.
TEST(ModelStateString, GoldenBytesOfAChangedParameterAndMethod) {
    ModelState m;
    m.imethod = "euler";
    // A non-empty parms list writes its entries before its own header, so item 1's data starts at
    // 8 and its header at 20. Each later item sits 18 bytes further on than in the fresh model: 2
    // from "euler" being longer than "rk4" and 16 from the filled sub-stream.
    m.parms = {{"k", 3.0}};
    const std::string expected =
        std::string("40 ") +
        // @1 item 12 "euler"
        "f8 0a 65 75 6c 65 72 "
        // @8 sub-stream 1's item 0 "k", @11 its item 1: 3.0
        "f8 02 6b fa 00 00 00 00 00 00 08 40 "
        // @20 item 1 with its TOC: 2 entries (0,8) (1,11)
        "f6 04 00 10 02 16 "
        // @26 item 16, @28 item 5, @30 item 3 = 0, @32 item 19 = false
        "f6 00 f6 00 fe 00 00 00 "
        // @34 item 9, @43 item 22
        "fa " +
        k0001 + "fa " + k0001 +
        // @52 item 13, @54 item 14, @56 item 15
        "f6 00 f6 00 fa " + k0001 +
        // @65 item 10, @67 item 11
        "f6 00 f6 00 "
        // @69 TOC: (1,20) (3,30) (5,28) (9,34) (10,65) (11,67) (12,1) (13,52)
        // (14,54) (15,56) (16,26) (19,32) (22,43); 65 and 67 take two bytes
        "1a 02 28 06 3c 0a 38 12 44 14 05 01 16 0d 01 18 02 1a 68 1c 6c 1e 70 20 34 26 40 2c 56 "
        // @98 trailer: packed 69 (two bytes), zeros to 106
        "15 01 00 00 00 00 00 00";
    const std::string bytes = encode_model_state(m);
    EXPECT_EQ(hex(bytes), expected);
    // 106 = 69 bytes of items + a 29-byte TOC (two offsets now need two bytes) + the 8-byte
    // trailer.
    EXPECT_EQ(bytes.size(), 106u);
    const ModelState back = decode_model_state(bytes);
    EXPECT_EQ(back.imethod, "euler");
    EXPECT_EQ(back.parms, m.parms);
}

// Builds a state with non-default values in every field that EveryItemRoundTrips compares, so that
// a field the encoder drops or misreads makes that test fail.
ModelState full_state() {
    ModelState m;
    m.imethod = "auto";
    // -0.0 compares equal to 0.0, so the round-trip test checks the sign with signbit instead of
    // relying on equality.
    m.parms = {{"k", 3.0}, {"x", -0.0}};
    m.slider_list = {{"k", 0, 10, 1, false, false},
                     {"r", std::log(0.5), std::log(20.0), std::log(1.1), true, true}};
    m.series_list = {{"", 7, 0, 0, 0}, {"k", 5, 1, 1, 100}};
    m.current = 1;
    m.mode = 2;
    m.fit_parms = {{"k", -1, 4, 0.5, 2}, {"r", 0, 1, 0, 1}};
    m.fit_pairs = {{"x", "#data", 2.5f}};
    m.fit_multiple = true;
    m.fit_var = "x";
    m.fit_dataset = "#data";
    m.fit_tolerance = 1e-6;
    m.opt_parms = {{"r", -2, 2, -1, 1}};
    m.objective = "(x - 2)^2";
    m.opt_tolerance = 0.5;
    m.conditions = {{"x", 3, 0.25}};
    m.bvp_parms = {{"k", 0, 10, 0, 10}};
    m.bvp_tolerance = 1e-9;
    m.sensitivity_list = {"k", "r"};
    GraphWindowState g;
    g.bounds = Rect{10, 20, 300, 400};
    g.xparm = "k";
    g.locked = true;
    g.overlay = false;
    // The window's own sub-stream is built through capture_stream with items 3 and 20; the round
    // trip reads them back through StoredStreamReader.
    g.windows.push_back(capture_stream(0, [](State::OutStream& s) {
        s.writeBool(3, true);
        s.writeFloat(20, 0.25f);
    }));
    // The second window is left default so the test can check that unset optional fields stay
    // unset after decoding.
    m.graph_list = {g, GraphWindowState{}};
    StoredItem later;
    later.id = 40;
    later.type = TagStream::type_string;
    later.s = "from a later release";
    // Item 40 is not a field of ModelState; it is kept in other, and the final byte comparison
    // needs it to be written back unchanged.
    m.other = {later};
    return m;
}

TEST(ModelStateString, EveryItemRoundTrips) {
    const ModelState m = full_state();
    const std::string bytes = encode_model_state(m);
    const ModelState back = decode_model_state(bytes);
    // Section::all means decoding reached the end without stopping at any section.
    EXPECT_EQ(back.complete, ModelState::Section::all);
    EXPECT_EQ(back.imethod, m.imethod);
    EXPECT_EQ(back.parms.size(), 2u);
    EXPECT_TRUE(std::signbit(back.parms[1].second));
    EXPECT_EQ(back.slider_list, m.slider_list);
    EXPECT_EQ(back.series_list, m.series_list);
    EXPECT_EQ(back.current, 1);
    EXPECT_EQ(back.mode, 2);
    EXPECT_EQ(back.fit_parms, m.fit_parms);
    EXPECT_EQ(back.fit_pairs, m.fit_pairs);
    EXPECT_TRUE(back.fit_multiple);
    EXPECT_EQ(back.fit_var, "x");
    EXPECT_EQ(back.fit_dataset, "#data");
    EXPECT_EQ(back.fit_tolerance, 1e-6);
    EXPECT_EQ(back.opt_parms, m.opt_parms);
    EXPECT_EQ(back.objective, m.objective);
    EXPECT_EQ(back.opt_tolerance, 0.5);
    EXPECT_EQ(back.conditions, m.conditions);
    EXPECT_EQ(back.bvp_parms, m.bvp_parms);
    EXPECT_EQ(back.bvp_tolerance, 1e-9);
    EXPECT_EQ(back.sensitivity_list, m.sensitivity_list);
    ASSERT_EQ(back.graph_list.size(), 2u);
    EXPECT_EQ(back.graph_list[0].bounds, (Rect{10, 20, 300, 400}));
    EXPECT_EQ(back.graph_list[0].xparm, "k");
    EXPECT_EQ(back.graph_list[0].locked, true);
    EXPECT_EQ(back.graph_list[0].overlay, false);
    // The default window must come back with bounds, xparm and locked all still empty.
    EXPECT_FALSE(back.graph_list[1].bounds || back.graph_list[1].xparm ||
                 back.graph_list[1].locked);
    ASSERT_EQ(back.graph_list[0].windows.size(), 1u);
    StoredStreamReader w(back.graph_list[0].windows[0]);
    EXPECT_TRUE(w.in().readBool(3, false));
    EXPECT_EQ(w.in().readFloat(20, 0), 0.25f);
    ASSERT_EQ(back.other.size(), 1u);
    EXPECT_EQ(back.other[0].s, "from a later release");
    // Decoding and encoding again gives the same bytes.
    EXPECT_EQ(encode_model_state(back), bytes);
}

// Writes a root stream into a state string.
std::string state_of(const std::function<void(State::OutStream&)>& write) {
    // The "@" mark goes first because the decoder expects it before the root stream.
    std::ostringstream os;
    os << '@';
    State::OutStream out(os);
    write(out);
    // close must run before os.str(); it writes the TOC and trailer, without which the string does
    // not decode.
    out.close();
    return os.str();
}

TEST(ModelStateString, AbsentItemsReadAsTheirDefaults) {
    const std::string s = state_of([](State::OutStream& out) {
        State::OutStream series(out, 5);
        {
            // A series without parameter carries only its runs; the rest is not read.
            State::OutStream e(series, 0);
            e.writeInt(2, 4);
            // Item 1 of this entry is written but, because the entry has no parameter, it must not
            // show up in the decoded series.
            e.writeString(1, "not read");
            e.close();
        }
        {
            State::OutStream e(series, 1);
            e.writeString(0, "k");
            e.close();
        }
        series.close();
        State::OutStream fit(out, 6);
        {
            State::OutStream e(fit, 0);
            e.writeString(0, "k");
            e.writeDouble(3, -2);
            e.writeDouble(4, 5);
            e.close();
        }
        fit.close();
        State::OutStream sl(out, 16);
        {
            State::OutStream e(sl, 0);
            e.writeString(0, "k");
            e.close();
        }
        sl.close();
    });
    const ModelState m = decode_model_state(s);
    EXPECT_FALSE(m.imethod);
    ASSERT_EQ(m.series_list.size(), 2u);
    // Item 2's value 4 lands in the runs field, and the "not read" string leaves no trace.
    EXPECT_EQ(m.series_list[0], (StoredSeries{"", 4, 0, 0, 0}));
    EXPECT_EQ(m.series_list[1], (StoredSeries{"k", 0, 0, 0, 0}));
    // With item 4 absent, current reads as -1, not 0.
    EXPECT_EQ(m.current, -1);
    EXPECT_EQ(m.mode, 0);
    ASSERT_EQ(m.fit_parms.size(), 1u);
    // With no guesses written, the guesses default to the limits: min -2 and max 5 also become the
    // guesses -2 and 5.
    EXPECT_EQ(m.fit_parms[0], (StoredOptParm{"k", -2, 5, -2, 5}));
    ASSERT_EQ(m.slider_list.size(), 1u);
    EXPECT_EQ(m.slider_list[0], (StoredSlider{"k", 0, 0, 0, false, false}));
    EXPECT_EQ(m.fit_tolerance, 0.001);
    EXPECT_EQ(m.opt_tolerance, 0.001);
    // All three tolerances fall back to 0.001 when their items are absent.
    EXPECT_EQ(m.bvp_tolerance, 0.001);
}

TEST(ModelStateString, OptionalItemsAreWrittenOnlyWhenTheyHoldSomething) {
    ModelState m;
    m.fit_parms = {{"k", 1, 2, 1, 2}};  // guesses at the limits: items 1 and 2 left out
    m.slider_list = {{"k", 0, 1, 0.1, false, true}};  // negative only with log
    const std::string s = encode_model_state(m);
    std::istringstream is(s);
    // Skips the "@" mark so that InStream opens the root stream itself.
    is.seekg(1);
    State::InStream in(is);
    // Item 12 is absent because imethod is unset; the second list is the fresh model's items
    // without 12, plus 6, which fit_parms now fills.
    for (int id : {12, 4, 18, 7, 17, 20, 21}) EXPECT_FALSE(in.has(id)) << id;
    for (int id : {1, 16, 5, 3, 6, 19, 9, 22, 13, 14, 15, 10, 11}) EXPECT_TRUE(in.has(id)) << id;
    State::InStream fit(in, 6);
    State::InStream p(fit, 0);
    EXPECT_FALSE(p.has(1));
    EXPECT_FALSE(p.has(2));
    State::InStream sl(in, 16);
    State::InStream e(sl, 0);
    EXPECT_FALSE(e.has(5));
}

TEST(ModelStateString, DamageKeepsTheSectionsReadBeforeIt) {
    // Item 16 (sliders) is an int where a sub-stream belongs.
    const std::string s = state_of([](State::OutStream& out) {
        out.writeString(12, "euler");
        State::OutStream p(out, 1);
        p.writeString(0, "k");
        p.writeDouble(1, 3);
        p.close();
        // Item 16 is written as an int where the decoder expects a sub-stream, so decoding fails
        // at the sliders section.
        out.writeInt(16, 7);
    });
    ModelState m;
    EXPECT_THROW(decode_model_state(s, m), std::runtime_error);
    // complete names the section where decoding stopped, and the fields decoded before it (method
    // and parms) keep their values.
    EXPECT_EQ(m.complete, ModelState::Section::sliders);
    EXPECT_EQ(m.imethod, "euler");
    EXPECT_EQ(m.parms.size(), 1u);

    ModelState none;
    EXPECT_THROW(decode_model_state("no mark", none), TagStream::BadStream);
    // Input without the mark fails before anything is read, so complete stays at method.
    EXPECT_EQ(none.complete, ModelState::Section::method);
    // A lone mark with no stream after it also throws, unlike the empty string at the end of the
    // next test.
    EXPECT_THROW(decode_model_state("@", none), std::exception);
}

TEST(ModelStateString, AStringNamedManyTimesOverFailsInsteadOfGrowing) {
    // 1000 sensitivity entries share one 64 KB string: 64 MB if every copy were read.
    const std::string big(65536, 'k');
    const std::string s = state_of([&](State::OutStream& out) {
        State::OutStream list(out, 10);
        for (int i = 0; i < 1000; ++i) list.writeString(i, big);
        list.close();
    });
    // Staying under 100000 bytes shows that the 1000 entries share one copy of the 64 KB string in
    // the encoded bytes.
    EXPECT_LT(s.size(), 100000u);
    ModelState m;
    // The decoder throws instead of expanding every reference, and complete shows the failure came
    // at item 10's sensitivity section.
    EXPECT_THROW(decode_model_state(s, m), TagStream::BadStream);
    EXPECT_EQ(m.complete, ModelState::Section::sensitivity);
}

TEST(ModelStateString, AnEmptyStateIsTheMarkAndAnEmptyStream) {
    // The TOC at position 1 (after the mark), the trailer with packed 1.
    const std::string s = state_of([](State::OutStream&) {});
    EXPECT_EQ(hex(s), "40 00 02 00 00 00 00 00 00 00");
    const ModelState m = decode_model_state(s);
    EXPECT_EQ(m.complete, ModelState::Section::all);
    EXPECT_TRUE(m.parms.empty() && m.series_list.empty() && m.graph_list.empty());
    // An empty string, with no mark at all, decodes as a complete empty state, whereas "no mark"
    // throws.
    EXPECT_EQ(decode_model_state("").complete, ModelState::Section::all);
}

TEST(ModelStateString, AWindowStateThatIsNotASubStreamReadsEmpty) {
    StoredItem notStream;
    notStream.type = TagStream::type_int;
    notStream.ints[0] = 5;
    StoredStreamReader r(notStream);
    // An item that is not a sub-stream reads as an empty stream instead of throwing.
    EXPECT_EQ(r.in().count(), 0);
}

}  // namespace
}  // namespace tolvane
