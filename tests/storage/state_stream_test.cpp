/*
 * Tests the State layer over the tag stream. It checks the exact bytes of bool, rect, colour and
 * float-matrix items, round trips of these items, and that absent items leave their targets as
 * they were. It also checks clamping of values that are too wide, matrix size checks that run
 * before any allocation, and the font-info sub-stream with its family-name resolution. Each test
 * writes a root with `write_state`, which closes the writer so the TOC and trailer are present,
 * and then reads the bytes back through `State::InStream`.
 */
#include "storage/state_stream.h"

#include "test_bytes.h"

#include "engine/matrix.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace tolvane {
namespace {

using testing_bytes::bytes;
using testing_bytes::hex;

// The smallest matrix the State float-matrix items accept.
struct FloatMatrix {
    // Supplies only what the float-matrix items use: `init`, `nrows`, `ncols` and row access by
    // `operator[]`, with rows stored one after another in `v`.
    int rows = 0, cols = 0;
    std::vector<float> v;
    void init(int r, int c) {
        rows = r;
        cols = c;
        // The multiplication is done in `size_t`, so a large row count times a column count cannot
        // overflow `int` before the buffer is sized.
        v.assign(static_cast<std::size_t>(r) * c, 0.0f);
    }
    int nrows() const { return rows; }
    int ncols() const { return cols; }
    float* operator[](int r) { return v.data() + static_cast<std::size_t>(r) * cols; }
    const float* operator[](int r) const { return v.data() + static_cast<std::size_t>(r) * cols; }
};

template <class F>
std::string write_state(F fill) {
    std::ostringstream os;
    State::OutStream out(os);
    fill(out);
    // Without `close` the TOC and trailer would never be written, and `InStream` could not open
    // the result.
    out.close();
    return os.str();
}

TEST(StateStream, ItemBytes) {
    struct Case {
        const char* name;
        std::string items;  // bytes of the one item, at position 0
        void (*write)(State::OutStream&);
    };
    const Case cases[] = {
        {"bool true", bytes({0x00, 0x02}), [](State::OutStream& o) { o.writeBool(0, true); }},
        {"bool false", bytes({0x00, 0x00}), [](State::OutStream& o) { o.writeBool(0, false); }},
        {"rect left top right bottom", bytes({0x02, 0x02, 0x04, 0x06, 0x08}),
         [](State::OutStream& o) {
             // The Rect is built as top 2, left 1, bottom 4, right 3, but the item stores left,
             // top, right, bottom. That gives packed 1, 2, 3, 4, which is 02 04 06 08 (one-byte
             // form, value times two).
             o.writeRect(0, Rect{2, 1, 4, 3});
         }},
        {"colour", bytes({0x06, 0x02, 0x01, 0x01, 0xfb, 0xff, 0x07, 0x00}),
         [](State::OutStream& o) {
             // Each component is a packed int of its own size: 1 is the one-byte 02; 64 needs the
             // two-byte 01 01 (0x0101 shifted right by 2); 65535 needs four bytes, fb ff 07 00
             // (0x0007fffb shifted right by 3).
             o.writeRGBColor(0, RGBColor{1, 64, 65535});
         }},
        {"matrix", bytes({0x04, 0x02, 0x04, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40}),
         [](State::OutStream& o) {
             FloatMatrix m;
             m.init(1, 2);
             m[0][0] = 1.0f;
             m[0][1] = 2.0f;
             // After the type byte come rows 1 (02) and cols 2 (04), then the floats 1.0 and 2.0
             // as raw little-endian bytes.
             o.writeFloatMatrix(0, m);
         }},
    };
    for (const Case& c : cases) {
        const std::string s = write_state(c.write);
        // The root's TOC begins right after the single item: count 1, id 0, position 0, each as a
        // one-byte packed int.
        EXPECT_EQ(hex(s.substr(0, c.items.size())), hex(c.items)) << c.name;
        // TOC right after the item: one entry, id 0 at position 0.
        EXPECT_EQ(hex(s.substr(c.items.size(), 3)), "02 00 00") << c.name;
    }
}

TEST(StateStream, RoundTripsAndAbsentItemsLeaveTargets) {
    const std::string s = write_state([](State::OutStream& o) {
        o.writeBool(1, true);
        o.writeBool(2, false);
        o.writeRect(3, Rect{-10, -20, 300, 400});
        o.writeRGBColor(4, RGBColor{65535, 0, 4660});
        FloatMatrix m;
        m.init(3, 2);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c) m[r][c] = static_cast<float>(r * 10 + c) + 0.5f;
        o.writeFloatMatrix(5, m);
    });
    std::istringstream is(s);
    State::InStream in(is);
    EXPECT_TRUE(in.readBool(1, false));
    EXPECT_FALSE(in.readBool(2, true));
    // An absent bool returns the default passed in, here true.
    EXPECT_TRUE(in.readBool(9, true));
    Rect r;
    ASSERT_TRUE(in.readRect(3, r));
    EXPECT_EQ(r, (Rect{-10, -20, 300, 400}));
    RGBColor c;
    ASSERT_TRUE(in.readRGBColor(4, c));
    EXPECT_EQ(c, (RGBColor{65535, 0, 4660}));
    FloatMatrix m;
    ASSERT_TRUE(in.readFloatMatrix(5, m));
    ASSERT_EQ(m.nrows(), 3);
    ASSERT_EQ(m.ncols(), 2);
    EXPECT_EQ(m[2][1], 21.5f);

    // The absent-item reads below return false and must not touch the target, including a matrix
    // that already has a size.
    Rect keep{1, 2, 3, 4};
    EXPECT_FALSE(in.readRect(9, keep));
    EXPECT_EQ(keep, (Rect{1, 2, 3, 4}));
    RGBColor keepc{5, 6, 7};
    EXPECT_FALSE(in.readRGBColor(9, keepc));
    EXPECT_EQ(keepc, (RGBColor{5, 6, 7}));
    FloatMatrix keepm;
    keepm.init(1, 1);
    EXPECT_FALSE(in.readFloatMatrix(9, keepm));
    EXPECT_EQ(keepm.nrows(), 1);
}

TEST(StateStream, EngineMatrixRoundTrip) {
    // Uses the engine's `matrix<float>` rather than the test struct, to show that both types work
    // through the same read and write templates.
    matrix<float> m(2, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = static_cast<float>(r) - 0.125f * static_cast<float>(c);
    const std::string s = write_state([&](State::OutStream& o) { o.writeFloatMatrix(7, m); });
    std::istringstream is(s);
    State::InStream in(is);
    matrix<float> back;
    ASSERT_TRUE(in.readFloatMatrix(7, back));
    ASSERT_EQ(back.nrows(), 2);
    ASSERT_EQ(back.ncols(), 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(back[r][c], m[r][c]);
}

TEST(StateStream, NonZeroBoolIsTrueAndWideValuesAreClamped) {
    // bool 5 at 0; rect at 2 with left 70000, top -70000, right 1, bottom 2; colour at 16.
    std::string items = bytes({0x00, 0x0a, 0x02});
    TagStream::append_packed(items, 70000);
    TagStream::append_packed(items, -70000);
    items += bytes({0x02, 0x04});
    const int colour_at = static_cast<int>(items.size());
    items += bytes({0x06, 0xfe});
    TagStream::append_packed(items, 70000);
    items += bytes({0x00});
    // The TOC has three entries: id 0 at 0, id 1 at 2, and id 2 at `colour_at`. The trailer is the
    // packed TOC position padded with zeros to eight bytes.
    std::string toc = bytes({0x06, 0x00, 0x00, 0x02, 0x04});
    toc += bytes({0x04});
    TagStream::append_packed(toc, colour_at);
    std::string tail;
    TagStream::append_packed(tail, static_cast<int>(items.size()));
    tail.resize(8, '\0');
    std::istringstream is(items + toc + tail);
    State::InStream in(is);
    EXPECT_TRUE(in.readBool(0, false));
    Rect r;
    ASSERT_TRUE(in.readRect(1, r));
    // The rect's fields are clamped to the signed 16-bit range: top -70000 becomes -32768 and left
    // 70000 becomes 32767.
    EXPECT_EQ(r, (Rect{-32768, 32767, 2, 1}));
    RGBColor c;
    ASSERT_TRUE(in.readRGBColor(2, c));
    // Colour components are clamped to 0..65535: the packed -1 (fe) becomes 0 and 70000 becomes
    // 65535.
    EXPECT_EQ(c, (RGBColor{0, 65535, 0}));
}

TEST(StateStream, MatrixSizeIsCheckedBeforeAllocating) {
    struct Case {
        const char* name;
        int rows, cols;
    };
    const Case cases[] = {
        {"huge", 100000, 100000},
        {"negative rows", -1, 2},
        {"negative cols", 2, -1},
        {"one float too many", 1, 3},
    };
    for (const Case& c : cases) {
        std::string items = bytes({0x04});
        TagStream::append_packed(items, c.rows);
        TagStream::append_packed(items, c.cols);
        // Only eight float bytes come before the TOC. A 1 x 3 matrix needs twelve, so a reader
        // that did not check the size would read TOC bytes as matrix data.
        items += bytes({0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f});  // two floats
        std::string toc = bytes({0x02, 0x00, 0x00});
        std::string tail;
        TagStream::append_packed(tail, static_cast<int>(items.size()));
        tail.resize(8, '\0');
        // The TOC follows the two floats; "one float too many" must not reach into it.
        std::istringstream is(items + toc + tail);
        State::InStream in(is);
        FloatMatrix m;
        EXPECT_THROW(in.readFloatMatrix(0, m), TagStream::BadStream) << c.name;
        // The matrix is left unsized, which shows that the size is checked before `init` allocates
        // anything.
        EXPECT_EQ(m.v.size(), 0u) << c.name;
    }
}

TEST(FontInfo, WrittenItemsAndRoundTrip) {
    TextStyle st;
    st.font = 21;
    st.size = 12;
    st.face = face_bold | face_underline;
    st.color = RGBColor{0x1234, 0xff00, 0x00ff};
    // Writes the style as sub-stream 1 of the root. The assertions below open that sub-stream
    // directly to inspect its items.
    const std::string s = write_state([&](State::OutStream& o) { State::writeFontInfo(o, 1, st); });
    std::istringstream is(s);
    State::InStream in(is);
    State::InStream f(in, 1);
    EXPECT_EQ(f.readString(0), "Helvetica");
    // Item 1 holds the size times 20: 12 points is stored as 240.
    EXPECT_EQ(f.readInt(1, 0), 240);
    EXPECT_TRUE(f.readBool(2, false));
    EXPECT_FALSE(f.readBool(3, true));
    EXPECT_TRUE(f.readBool(6, false));
    // Only the high byte of each colour component is written, packed red, then green shifted by 8,
    // then blue shifted by 16.
    EXPECT_EQ(f.readInt(7, 0), 0x12 | 0xff << 8 | 0x00 << 16);
    EXPECT_EQ(f.readInt(5, 0), 77);
    EXPECT_FALSE(f.has(4));

    TextStyle back;
    ASSERT_TRUE(State::readFontInfo(in, 1, back));
    EXPECT_EQ(back.font, 21);
    EXPECT_EQ(back.size, 12);
    EXPECT_EQ(back.face, face_bold | face_underline);
    // On reading, each stored byte is multiplied by 257, so the high byte 0x12 comes back as
    // 0x1212 and the low bytes written are lost.
    EXPECT_EQ(back.color, (RGBColor{0x1212, 0xffff, 0x0000}));  // high bytes x 257
}

TEST(FontInfo, BlackIsNotWrittenAndReadsBackBlack) {
    TextStyle st;
    st.font = 4;
    st.size = 9;
    st.color = RGBColor{0x00ff, 0x0012, 0};  // high bytes all zero
    const std::string s = write_state([&](State::OutStream& o) { State::writeFontInfo(o, 0, st); });
    std::istringstream is(s);
    State::InStream in(is);
    State::InStream f(in, 0);
    // Every component's high byte is zero, so item 7 is not written at all.
    EXPECT_FALSE(f.has(7));
    TextStyle back;
    back.color = RGBColor{1, 2, 3};
    ASSERT_TRUE(State::readFontInfo(in, 0, back));
    // With item 7 absent the colour is set to black, not kept from what was in `back` before.
    EXPECT_EQ(back.color, RGBColor{});
    EXPECT_EQ(back.font, 4);
}

TEST(FontInfo, FamilyResolution) {
    struct Case {
        const char* name;
        std::string family;  // item 0
        int legacy;          // item 4, or -1 for absent
        int want;
    };
    // The name in item 0 is matched first, ignoring case. Only when it is unknown does the code in
    // item 4 decide, and a missing or unknown code gives font 1. The name given as CHICAGO
    // resolves to 0 even though a code is present.
    const Case cases[] = {
        {"installed name", "Monaco", -1, 4},
        {"installed name other case", "times", -1, 20},
        {"unknown name, no legacy code", "Nowhere Sans", -1, 1},
        {"unknown name, legacy Helvetica", "Nowhere Sans", 0x25, 21},
        {"unknown name, legacy Times", "Nowhere Sans", 0x10, 20},
        {"unknown name, legacy Monaco", "Nowhere Sans", 0x3f, 4},
        {"unknown name, unknown legacy code", "Nowhere Sans", 0x40, 1},
        {"system font name", "CHICAGO", 0x25, 0},
        {"empty name", "", -1, 1},
    };
    for (const Case& c : cases) {
        const std::string s = write_state([&](State::OutStream& o) {
            State::OutStream f(o, 3);
            f.writeString(0, c.family);
            f.writeInt(1, 200);
            if (c.legacy >= 0) f.writeInt(4, c.legacy);
            f.close();
        });
        std::istringstream is(s);
        State::InStream in(is);
        TextStyle st;
        ASSERT_TRUE(State::readFontInfo(in, 3, st)) << c.name;
        EXPECT_EQ(st.font, c.want) << c.name;
        // The size in item 1 is written as 200, so every case reads back 10 (200 / 20).
        EXPECT_EQ(st.size, 10) << c.name;
    }
}

TEST(FontInfo, AbsentOrEmptyLeavesStyle) {
    const std::string s = write_state([](State::OutStream& o) {
        State::OutStream empty(o, 2);
        empty.close();
    });
    std::istringstream is(s);
    State::InStream in(is);
    TextStyle st;
    st.font = 22;
    st.size = 14;
    // Id 1 is absent and id 2 is an empty sub-stream; both reads return false and leave the style
    // as it was.
    EXPECT_FALSE(State::readFontInfo(in, 1, st));
    EXPECT_FALSE(State::readFontInfo(in, 2, st));
    EXPECT_EQ(st.font, 22);
    EXPECT_EQ(st.size, 14);
}

TEST(FontNames, CaseAndDiacriticsAreIgnored) {
    EXPECT_TRUE(font_name_equal("Geneva", "gEnEvA"));
    // The strings are Mac Roman bytes, so the comparison folds accented letters in that encoding,
    // not in UTF-8.
    EXPECT_TRUE(font_name_equal("Caf\x8e", "CAF\x83"));  // é and É
    EXPECT_TRUE(font_name_equal("\x80", "a"));           // Ä
    EXPECT_FALSE(font_name_equal("Geneva", "Genev"));
    EXPECT_FALSE(font_name_equal("a", "b"));
}

}  // namespace
}  // namespace tolvane
