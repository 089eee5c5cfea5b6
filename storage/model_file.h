// The model file: the 13-byte header (0x01 and "TolvaneModel") followed by one tagged stream whose
// positions count from the file's first byte. It holds the equations and notes as styled text, the
// text style, the run settings, which windows were open and where, the model-state string and the
// datasets. Items this release does not know are kept and written back unchanged.
//
// A file that does not begin with the header is an older model file (legacy_model.h).
#pragma once

#include "storage/qdtypes.h"
#include "storage/legacy_model.h"
#include "storage/state_stream.h"
#include "storage/stored_item.h"
#include "storage/textstyle.h"
#include "storage/twstorage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Item ids of the model file's root stream.
namespace model_item {
enum : int {
    text = 0,               // string: the equations, when they hold no embedded objects
    font = 1,               // font info: the document's text style
    linked = 2,             // bool: linked to the flowchart editor
    xstop = 3,              // bool
    fast = 4,               // bool
    equations_bounds = 5,   // rect
    equations_open = 6,     // bool
    parameters_bounds = 7,  // rect
    parameters_open = 8,    // bool
    state = 9,              // string: the model-state string
    flowchart_shown = 10,   // bool
    notes = 11,             // sub-stream: styled text
    notes_open = 12,        // bool
    notes_bounds = 13,      // rect
    datasets = 14,          // sub-stream: the dataset table
    datasets_open = 15,     // bool
    datasets_bounds = 16,   // rect
    equations = 17,         // sub-stream: styled text, instead of item 0 when it has objects
    show_rate = 18,         // bool: the reaction display flags, one item each
    show_kf_kr = 19,
    show_init = 20,
    show_diffeq = 21,
    sliders_bounds = 22,  // rect
    sliders_open = 23,    // bool
};
}  // namespace model_item

// Bits of the reaction display flags.
enum : std::uint8_t {
    crf_rate = 1,
    crf_kf_kr = 2,
    crf_init = 4,
    crf_diffeq = 8,
    crf_all = 15,
};

// The document's dataset table as the model file stores it (item 14).
class StoredDatasets {
public:
    virtual void save(State::OutStream& s) const = 0;
    virtual void load(State::InStream& s) = 0;

protected:
    ~StoredDatasets() = default;
};

// The windows whose state the file keeps.
enum class DocWindow : int { equations, notes, parameters, sliders, datasets, count };

struct WindowRecord {
    bool open = false;
    Rect bounds;  // structure bounds from the desktop's top-left corner; zero when never placed
};

// Everything a model file holds.
struct ModelFile {
    TWStorage equations;
    bool linked = false;
    std::optional<TextStyle> style;  // none: the file has no style (the document keeps its own)
    TWStorage notes;
    bool xstop = true;
    bool fast = true;
    bool flowchart_shown = false;
    WindowRecord windows[static_cast<int>(DocWindow::count)];
    std::string state;
    std::uint8_t crflags = crf_all;
    std::vector<StoredItem> other;  // items of later releases, in id order

    WindowRecord& window(DocWindow w) { return windows[static_cast<int>(w)]; }
    const WindowRecord& window(DocWindow w) const { return windows[static_cast<int>(w)]; }
};

// The whole file: header and stream, items in the order the format lists them (the unknown ones
// last). The flowchart-shown flag is always written false.
std::string write_model_file(const ModelFile& f, const StoredDatasets& datasets);

// Reads a file that begins with the header (has_model_header). The datasets are loaded into
// `datasets`; reaction flags that are absent keep the value in `f.crflags`. Damaged streams throw
// the stream errors (std::range_error, std::runtime_error, TagStream::BadStream,
// std::ios_base::failure), damaged styled text the storage's errors.
void read_model_file(std::string_view bytes, ModelFile& f, StoredDatasets& datasets);

}  // namespace tolvane
