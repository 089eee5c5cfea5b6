#include "storage/model_file.h"

#include "test_bytes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tolvane {
namespace {

using testing_bytes::hex;

// Keeps the dataset sub-stream's items as they were read.
struct KeptDatasets : StoredDatasets {
    std::vector<StoredItem> items;
    void save(State::OutStream& s) const override {
        for (const StoredItem& i : items) write_stored_item(s, i);
    }
    void load(State::InStream& s) override {
        items.clear();
        // Lists hold only sub-streams; each is kept whole by writing it back the same way.
        for (const auto& e : s.toc()) {
            StoredItem item;
            item.id = e.id;
            item.type = TagStream::type_stream;
            State::InStream d(s, e.id);
            StoredItem name;
            name.id = 0;
            name.type = TagStream::type_string;
            name.s = d.readString(0);
            item.items.push_back(name);
            items.push_back(item);
        }
    }
};

TextStyle geneva12() {
    TextStyle t;
    t.font = 1;
    t.size = 12;
    return t;
}

// One line of text, the default style (the application font at 12 points, plain, black), no
// windows, no notes, no datasets: every byte derived by hand from the format.
TEST(ModelFile, GoldenBytesOfASmallModel) {
    ModelFile f;
    f.equations.setText("x = 1");
    f.style = geneva12();
    KeptDatasets none;
    const std::string expected =
        // header
        "01 54 6f 6c 76 61 6e 65 4d 6f 64 65 6c "
        // @13 item 0: string "x = 1"
        "f8 0a 78 20 3d 20 31 "
        // @20 item 2: bool false
        "00 00 "
        // font info items: @22 0 "Geneva", @30 1 int 240, @33 2 false, @35 3 false, @37 6 false,
        // @39 5 int 77
        "f8 0c 47 65 6e 65 76 61 fe c1 03 00 00 00 00 00 00 fe 35 01 "
        // @42 item 1: sub-stream and its TOC {0:22, 1:30, 2:33, 3:35, 5:39, 6:37}
        "f6 0c 00 2c 02 3c 04 42 06 46 0a 4e 0c 4a "
        // @56 notes' item 0: string ""; @58 item 11: sub-stream, TOC {0:56}
        "f8 00 f6 02 00 70 "
        // @62 item 3 true, @64 item 4 true, @66 item 10 false
        "00 02 00 02 00 00 "
        // @68 6, @70 12, @72 8, @74 23, @76 15: windows closed
        "00 00 00 00 00 00 00 00 00 00 "
        // @78 5, @83 13, @88 7, @93 22, @98 16: zero rectangles
        "02 00 00 00 00 02 00 00 00 00 02 00 00 00 00 02 00 00 00 00 02 00 00 00 00 "
        // item 9: the empty string again, stored once (TOC entry only); @103 item 14: empty
        // sub-stream
        "f6 00 "
        // @105 18, @107 19, @109 20, @111 21: true
        "00 02 00 02 00 02 00 02 "
        // @113 root TOC: 23 entries
        "2e 00 1a 02 54 04 28 06 7c 08 01 01 0a 39 01 0c 11 01 0e 61 01 10 21 01 12 70 14 09 01 "
        "16 74 18 19 01 1a 4d 01 1c 9d 01 1e 31 01 20 89 01 24 a5 01 26 ad 01 28 b5 01 2a bd 01 "
        "2c 75 01 2e 29 01 "
        // trailer: packed 113, zeros to eight bytes
        "c5 01 00 00 00 00 00 00";
    EXPECT_EQ(hex(write_model_file(f, none)), expected);
}

StoredItem item(int id, int type) {
    StoredItem i;
    i.id = id;
    i.type = type;
    return i;
}

// A sub-stream of a later release with one item of every type, nested.
StoredItem future_record() {
    StoredItem rec = item(40, TagStream::type_stream);
    StoredItem a = item(0, TagStream::type_int);
    a.ints[0] = -300000;
    StoredItem b = item(1, TagStream::type_float);
    b.f = 2.5f;
    StoredItem c = item(2, TagStream::type_double);
    c.d = -1e300;
    StoredItem d = item(3, TagStream::type_string);
    d.s = std::string("bytes\0\xFF", 7);
    StoredItem e = item(4, State::type_bool);
    e.ints[0] = 7;  // any non-zero value is true; kept as stored
    StoredItem g = item(5, State::type_rect);
    g.ints[0] = 1, g.ints[1] = -2, g.ints[2] = 40000, g.ints[3] = 4;
    StoredItem h = item(6, State::type_color);
    h.ints[0] = 65535, h.ints[1] = 0, h.ints[2] = 12;
    StoredItem m = item(7, State::type_float_matrix);
    m.rows = 2, m.cols = 3, m.cells = {1, 2, 3, 4, 5, 6};
    StoredItem inner = item(8, TagStream::type_stream);
    inner.items.push_back(d);
    rec.items = {a, b, c, d, e, g, h, m, inner};
    return rec;
}

ModelFile rich_file() {
    ModelFile f;
    f.equations.setText("a = 1\r\xB9 b = 2\r");
    f.equations.addStyleRun(geneva12(), 6);
    TextStyle bold = geneva12();
    bold.face = face_bold;
    bold.color = RGBColor{0xFF00, 0, 0x1200};
    f.equations.addStyleRun(bold, 8);
    f.equations.addObject(6, TWStorage::type_pict, std::string("\x00\x0a pict", 7));
    f.linked = false;
    f.style = TextStyle{22, face_italic, 14, RGBColor{}};
    f.notes.setText("Some notes");
    f.notes.addStyleRun(geneva12(), 10);
    f.xstop = false;
    f.fast = true;
    f.window(DocWindow::equations) = {true, Rect{40, 20, 400, 500}};
    f.window(DocWindow::datasets) = {false, Rect{1, 2, 3, 4}};
    f.window(DocWindow::sliders) = {true, Rect{-5, -6, 70, 80}};
    f.state = std::string("@\x00\x01state", 8);
    f.crflags = crf_rate | crf_diffeq;
    f.other = {future_record()};
    return f;
}

TEST(ModelFile, SaveOpenSaveGivesBackEveryItemByteForByte) {
    const ModelFile f = rich_file();
    KeptDatasets ds;
    StoredItem d = item(0, TagStream::type_stream);
    StoredItem name = item(0, TagStream::type_string);
    name.s = "#d";
    d.items.push_back(name);
    ds.items.push_back(d);

    const std::string first = write_model_file(f, ds);
    ModelFile back;
    back.crflags = crf_all;
    KeptDatasets ds2;
    read_model_file(first, back, ds2);
    EXPECT_EQ(back.equations.getText(), f.equations.getText());
    EXPECT_EQ(back.equations.objects().size(), 1u);
    EXPECT_EQ(back.equations.runs().size(), 2u);
    EXPECT_EQ(back.notes.getText(), "Some notes");
    ASSERT_TRUE(back.style);
    EXPECT_EQ(back.style->size, 14);
    EXPECT_FALSE(back.xstop);
    EXPECT_EQ(back.window(DocWindow::equations).bounds, (Rect{40, 20, 400, 500}));
    EXPECT_TRUE(back.window(DocWindow::sliders).open);
    EXPECT_EQ(back.state, f.state);
    EXPECT_EQ(back.crflags, crf_rate | crf_diffeq);
    ASSERT_EQ(back.other.size(), 1u);
    EXPECT_EQ(back.other[0].items.size(), 9u);
    ASSERT_EQ(ds2.items.size(), 1u);
    EXPECT_EQ(write_model_file(back, ds2), first);
}

TEST(ModelFile, EquationsWithObjectsAreASubStreamAndWithoutThemAString) {
    KeptDatasets none;
    ModelFile plain;
    plain.equations.setText("x = 1");
    ModelFile withPict = rich_file();
    withPict.other.clear();
    for (const ModelFile* f : {&plain, &withPict}) {
        const std::string bytes = write_model_file(*f, none);
        std::istringstream is(bytes);
        is.seekg(13);
        State::InStream s(is);
        EXPECT_EQ(s.has(model_item::text), !f->equations.hasObjects());
        EXPECT_EQ(s.has(model_item::equations), f->equations.hasObjects());
    }
}

// A stream of only an equation text: every other item takes its default.
TEST(ModelFile, AbsentItemsTakeTheirDefaults) {
    std::ostringstream os;
    os.write(model_file_header.data(), 13);
    State::OutStream s(os);
    s.writeString(model_item::text, "y = 2");
    s.close();
    ModelFile f;
    f.crflags = crf_kf_kr;  // absent reaction flags keep the current ones
    KeptDatasets none;
    read_model_file(os.str(), f, none);
    EXPECT_EQ(f.equations.getText(), "y = 2");
    EXPECT_FALSE(f.linked);
    EXPECT_TRUE(f.xstop);
    EXPECT_TRUE(f.fast);
    EXPECT_FALSE(f.style);
    EXPECT_EQ(f.crflags, crf_kf_kr);
    EXPECT_FALSE(f.window(DocWindow::equations).open);
    EXPECT_EQ(f.window(DocWindow::notes).bounds, Rect{});
    EXPECT_TRUE(f.other.empty());
}

// A sub-stream whose TOC names its own item again: reading it fails instead of recursing.
TEST(ModelFile, ASubStreamThatContainsItselfFailsCleanly) {
    std::string b(model_file_header);
    // @13: item 30 = sub-stream whose TOC {0:13} points back at the item itself.
    b += "\xf6\x02\x00\x1a";
    // root TOC at 17: {30:13}
    b += "\x02\x3c\x1a";
    b += std::string("\x22\x00\x00\x00\x00\x00\x00\x00", 8);
    ModelFile f;
    KeptDatasets none;
    EXPECT_THROW(read_model_file(b, f, none), TagStream::BadStream);
}

}  // namespace
}  // namespace tolvane
