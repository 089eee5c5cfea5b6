// Writes small valid inputs for the stored-form fuzz targets, one folder per target:
//   storage_fuzz_seeds <folder>
#include "storage/model_state.h"
#include "storage/oldstate.h"
#include "storage/state_stream.h"
#include "storage/twstorage.h"
#include "platform/files/resfork.h"
#include "tests/support/oldfile_writer.h"
#include "tests/support/stat_writer.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

// Creates the folder and any missing parents on each call, so a target's folder exists before its
// first file; binary mode keeps the "\r" line ends and zero bytes exactly as given, and a file of
// the same name is overwritten.
void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream f(dir / name, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fixed 2 by 2 matrix handed to writeFloatMatrix: row r starts at v + 2*r, so row 1 reads {3,
// 4}.
struct Matrix {
    int nrows() const { return 2; }
    int ncols() const { return 2; }
    const float* operator[](int r) const { return v + 2 * r; }
    float v[4] = {1, 2, 3, 4};
};

// Writes one item of each kind this OutStream offers under tags 0 to 8, then at tag 9 a list of
// three nested streams, each holding its index and a string.
std::string tagstream_seed() {
    std::ostringstream os;
    State::OutStream o(os);
    o.writeInt(0, 77);
    o.writeFloat(1, 1.5f);
    o.writeDouble(2, 2.5);
    o.writeString(3, "text\r");
    o.writeBool(4, true);
    o.writeRect(5, Rect{1, 2, 300, 400});
    o.writeRGBColor(6, RGBColor{1, 2, 3});
    o.writeFloatMatrix(7, Matrix{});
    TextStyle st;
    st.font = 21;
    st.size = 12;
    State::writeFontInfo(o, 8, st);
    {
        // Streams are closed innermost first: each item before the next opens, the list before o,
        // and os is read only after the outer close.
        State::OutStream list(o, 9);
        for (int i = 0; i < 3; ++i) {
            State::OutStream item(list, i);
            item.writeInt(0, i);
            item.writeString(1, "text\r");
            item.close();
        }
        list.close();
    }
    o.close();
    return os.str();
}

// The text has 17 characters, "x = 1\r" (6), " \r \r" (4) and "k = A\r\n" (7), and the style runs
// of 6, 4 and 7 cover exactly those three stretches.
std::string twstorage_seed() {
    TWStorage s;
    s.setText("x = 1\r \r \rk = A\r\n");
    TextStyle a, b;
    a.font = 21;
    a.size = 12;
    b.font = 4;
    b.size = 9;
    b.face = face_bold;
    s.addStyleRun(a, 6);
    s.addStyleRun(b, 4);
    s.addStyleRun(a, 7);
    // Objects sit at offsets 6 and 8, both inside the second style run.
    s.addObject(6, TWStorage::type_pict, "picture bytes");
    s.addObject(8, TWStorage::type_crxn,
                TWStorage::ChemRxn(chemrxn::rxn(1, "2A+B", "C", 1.5f, 0.5f)).getHandle());
    std::ostringstream os;
    State::OutStream o(os);
    s.save(o);
    o.close();
    return os.str();
}

oldfile::StatModel stat_model() {
    oldfile::StatModel m;
    // The flags are 1|2|8, that is 11; main clears 8 for the older versions.
    m.flags = 1 | 2 | 8;
    m.strings = {"k", "x", "time"};
    m.changed = {{0, 2.0}};
    oldfile::StatWindow w;
    w.param = 2;
    w.ys = {{1, -1, 1, 0}, {-2, -1, 1, 1}};
    w.scales[0] = {5, 0.0f, 1.0f};
    oldfile::StatWindow t;
    t.xvar = -32768;
    t.ys = {{0, -1, 1, 0}};
    m.windows = {w, t};
    m.batch = {{0, 3, 1.0, 2.0, 0}, {-1, 2, 0, 0, 0}};
    m.cur_batch = 1;
    return m;
}

std::string styl_seed() {
    oldfile::BE b;
    // A count of 2, then two records whose first field is i*5, that is 0 and 5.
    b.i16(2);
    for (int i = 0; i < 2; ++i)
        b.u32(i * 5).i16(12).i16(9).i16(21).u8(1).u8(0).i16(12).u16(0).u16(0).u16(0);
    return b.b;
}

// A state with every item, naming the state fuzz target's symbols and datasets.
std::string state_seed() {
    // Names only k, x, r, y, A, #d and TIME, which the state fuzz target's model and datasets
    // define, so restoring this seed there finds every name.
    ModelState m;
    m.imethod = "Euler";
    m.parms = {{"k", 3}, {"x", 2}};
    m.slider_list = {{"k", 0, 4, 0.5, false, false}, {"r", -2.3, 2.3, 0.1, true, true}};
    m.series_list = {{"", 5, 0, 0, 0}, {"k", 4, 1, 1, 8}};
    m.current = 1;
    m.mode = 2;
    m.fit_parms = {{"k", 0, 5, 1, 4}};
    m.fit_pairs = {{"y", "#d", 2}};
    m.fit_multiple = true;
    m.fit_var = "y";
    m.fit_dataset = "#d";
    m.opt_parms = {{"r", -1, 1, 0, 1}};
    m.objective = "y*y";
    m.conditions = {{"x", 0.5, 0.25}};
    m.bvp_parms = {{"k", 0, 10, 0, 10}};
    m.sensitivity_list = {"k", "r"};
    // A parameter plot of k with a derived kind, and a window over time with every item of a
    // graph window's state: flags, readout, plot objects, x and y variables, labels, zoom stacks
    // and an older scale record.
    auto var = [](State::OutStream& list, int i, const std::string& name, int kind, bool right) {
        State::OutStream v(list, i);
        v.writeString(0, name);
        // A kind of -1 leaves tag 1 out, so that variable is stored without a kind, as for the
        // time window's three variables below.
        if (kind != -1) v.writeInt(1, kind);
        v.writeBool(2, true);
        v.writeBool(3, right);
        v.close();
    };
    GraphWindowState g;
    g.bounds = Rect{10, 10, 200, 300};
    g.xparm = "k";
    g.locked = false;
    g.overlay = true;
    g.windows = {capture_stream(0, [&](State::OutStream& s) {
        s.writeBool(3, true);
        State::OutStream ys(s, 1);
        var(ys, 0, "x", 3, false);
        ys.close();
    })};
    GraphWindowState t;
    t.bounds = Rect{40, 60, 400, 500};
    t.locked = true;
    t.windows = {capture_stream(0, [&](State::OutStream& s) {
        for (int tag : {3, 4, 24, 2, 39, 30, 32, 5, 6, 7, 10, 35, 8, 9})
            s.writeBool(tag, tag % 3 == 0);
        s.writeFloat(33, 0.5f);
        s.writeFloat(34, 0.25f);
        // Tags 20 to 23 get 0.2, 0.3, 0.4 and 0.5.
        for (int tag = 20; tag <= 23; ++tag) s.writeFloat(tag, 0.1f * static_cast<float>(tag - 18));
        State::OutStream x(s, 0);
        x.writeString(0, "TIME");
        x.close();
        State::OutStream ys(s, 1);
        var(ys, 0, "x", -1, false);
        var(ys, 1, "#d", -1, true);
        var(ys, 2, "A", -1, false);
        ys.close();
        for (int tag = 17; tag <= 19; ++tag) {
            State::OutStream l(s, tag);
            // Tags 17 and 19 hold true with no string; tag 18 holds false and the string "level".
            l.writeBool(0, tag != 18);
            if (tag == 18) l.writeString(1, "level");
            l.close();
        }
        for (int tag : {36, 37}) {
            State::OutStream z(s, tag);
            // Both stacks get two entries; for i = 0 and 1, tag 1 holds 1 and 2 and tag 2 holds 4
            // and 5.
            for (int i = 0; i < 2; ++i) {
                State::OutStream e(z, i);
                e.writeDouble(0, 0);
                e.writeDouble(1, 1 + i);
                e.writeInt(2, 4 + i);
                e.writeBool(9, false);
                e.writeDouble(3, 0.1);
                e.writeDouble(4, 100);
                e.writeInt(5, 3);
                e.writeBool(10, true);
                e.writeBool(11, false);
                e.close();
            }
            z.close();
        }
        State::OutStream old(s, 13);
        old.writeInt(0, 5);
        old.writeDouble(1, -1);
        old.writeDouble(2, 1);
        old.close();
    })};
    m.graph_list = {g, t};
    return encode_model_state(m);
}

}  // namespace

int main(int argc, char** argv) {
    // With a missing or extra argument nothing is written and the exit code is 2.
    if (argc != 2) {
        std::cerr << "usage: storage_fuzz_seeds <folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    put(root / "tagstream", "items", tagstream_seed());
    put(root / "twstorage", "styled", twstorage_seed());
    // Seven resources, versions 4 to 10; for 4, 5 and 6 the flags drop from 11 to 3.
    for (int v = 4; v <= 10; ++v) {
        oldfile::StatModel m = stat_model();
        if (v < 7) m.flags &= ~8u;
        put(root / "stat", "version" + std::to_string(v), oldfile::stat_resource(v, m));
    }
    put(root / "styl", "two_runs", styl_seed());
    put(root / "state", "full", state_seed());
    // Written only when the converter gives a result, so the state target also starts from a
    // string the converter produced.
    if (auto converted = oldstate_convert(oldfile::stat_resource(10, stat_model())))
        put(root / "state", "converted", converted->state);
    using files::four_cc;
    // Each resource has type and id 128 matching what the resfork target fetches: 22 bytes of 1
    // for "styl" and 41 zero bytes for "STAT".
    const std::string fork = oldfile::resource_fork({
        {{four_cc("styl"), 128}, std::string(22, '\1')},
        {{four_cc("STAT"), 128}, std::string(41, '\0')},
    });
    put(root / "resfork", "two", fork);
    put(root / "appledouble", "fork_and_finder_info", oldfile::apple_double(fork, 0x0800));
    return 0;
}
