/*
 * Writes and reads the current model file format. write_model_file emits the header and then one
 * tagged stream of items in a fixed order; read_model_file seeks past the header and reads each
 * item by id, with defaults for absent ones. window_items maps each DocWindow to its open-flag and
 * bounds ids, and flag_items maps the reaction display bits to their bool items. read_other_items
 * is given the ids 0 to 23 and its result goes into ModelFile::other, which the writer appends
 * after everything else.
 */
#include "storage/model_file.h"

#include <sstream>

namespace tolvane {

namespace {

using namespace model_item;

// The two item ids one window's record uses. window_items is indexed by the DocWindow value, so
// its rows must stay in enum order.
struct WindowItems {
    int open;
    int bounds;
};

// Flag and bounds items of each window, in DocWindow order.
constexpr WindowItems window_items[] = {
    {equations_open, equations_bounds},   {notes_open, notes_bounds},
    {parameters_open, parameters_bounds}, {sliders_open, sliders_bounds},
    {datasets_open, datasets_bounds},
};

// One reaction display bit and the bool item that stores it.
struct FlagItem {
    int id;
    std::uint8_t bit;
};
constexpr FlagItem flag_items[] = {{show_rate, crf_rate},
                                   {show_kf_kr, crf_kf_kr},
                                   {show_init, crf_init},
                                   {show_diffeq, crf_diffeq}};

// Window flags and bounds in the order the format writes them.
constexpr DocWindow open_order[] = {DocWindow::equations, DocWindow::notes, DocWindow::parameters,
                                    DocWindow::sliders, DocWindow::datasets};

}  // namespace

std::string write_model_file(const ModelFile& f, const StoredDatasets& datasets) {
    std::ostringstream os;
    os.write(model_file_header.data(), static_cast<std::streamsize>(model_file_header.size()));
    State::OutStream s(os);
    // Equations with embedded objects go into sub-stream 17, and plain text goes into item 0 as a
    // string. The reader tells the two apart by whether sub-stream 17 has entries.
    if (f.equations.hasObjects()) {
        State::OutStream sub(s, equations);
        f.equations.save(sub);
        sub.close();
    } else {
        s.writeString(text, f.equations.getText());
    }
    s.writeBool(linked, f.linked);
    // The font item is left out when there is no style; reading such a file then leaves f.style as
    // it was.
    if (f.style) State::writeFontInfo(s, font, *f.style);
    {
        State::OutStream sub(s, notes);
        f.notes.save(sub);
        sub.close();
    }
    s.writeBool(xstop, f.xstop);
    s.writeBool(fast, f.fast);
    s.writeBool(flowchart_shown, false);
    // All five open flags are written before all five bounds, each time walking open_order and
    // looking up that window's ids in window_items.
    for (DocWindow w : open_order)
        s.writeBool(window_items[static_cast<int>(w)].open, f.window(w).open);
    for (DocWindow w : open_order)
        s.writeRect(window_items[static_cast<int>(w)].bounds, f.window(w).bounds);
    s.writeString(state, f.state);
    {
        State::OutStream sub(s, model_item::datasets);
        datasets.save(sub);
        sub.close();
    }
    // Each display bit becomes its own bool item. crflags 5 writes show_rate and show_init true
    // and the other two false.
    for (const FlagItem& fl : flag_items) s.writeBool(fl.id, (f.crflags & fl.bit) != 0);
    for (const StoredItem& item : f.other) write_stored_item(s, item);
    s.close();
    return os.str();
}

void read_model_file(std::string_view bytes, ModelFile& f, StoredDatasets& datasets) {
    // Positions in the stream count from the file's first byte, so the whole buffer is kept and
    // the 13 header bytes are skipped by seeking, not cut off.
    std::istringstream is{std::string(bytes)};
    is.seekg(static_cast<std::streamoff>(model_file_header.size()));
    State::InStream s(is);
    {
        State::InStream sub(s, equations);
        // Cleared first so the earlier contents of f's storage are not mixed with the loaded text.
        f.equations.clear();
        if (sub.count() > 0)
            f.equations.load(sub);
        else
            f.equations.setText(s.readString(text));
    }
    TextStyle style;
    if (State::readFontInfo(s, font, style)) f.style = style;
    {
        State::InStream sub(s, notes);
        f.notes.clear();
        f.notes.load(sub);
    }
    // Items are read by id, so this order need not match the order in which they were written.
    for (int w = 0; w < static_cast<int>(DocWindow::count); ++w)
        s.readRect(window_items[w].bounds, f.windows[w].bounds);
    f.state = s.readString(state);
    f.xstop = s.readBool(xstop, true);
    f.fast = s.readBool(fast, true);
    f.flowchart_shown = s.readBool(flowchart_shown, false);
    for (int w = 0; w < static_cast<int>(DocWindow::count); ++w)
        f.windows[w].open = s.readBool(window_items[w].open, false);
    f.linked = s.readBool(linked, false);
    {
        State::InStream sub(s, model_item::datasets);
        datasets.load(sub);
    }
    for (const FlagItem& fl : flag_items) {
        // An absent flag keeps its current bit, so bits the caller preset survive. With crflags 15
        // and only show_init stored as false, the result is 11.
        const bool on = s.readBool(fl.id, (f.crflags & fl.bit) != 0);
        f.crflags = static_cast<std::uint8_t>(on ? (f.crflags | fl.bit) : (f.crflags & ~fl.bit));
    }
    std::vector<int> known;
    // Ids 0 through 23 are the ones read above; everything else the stream holds goes into
    // f.other.
    for (int id = text; id <= sliders_open; ++id) known.push_back(id);
    f.other = read_other_items(is, s, known);
}

}  // namespace tolvane
