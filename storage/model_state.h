// The model-state string: "@" followed by a root tagged stream (positions count the "@"), which
// keeps what belongs to a compiled model besides its text: the integration method, the changed
// parameters, the sliders, the batch series, the settings of the curve fit, optimisation,
// boundary-value and sensitivity tools, and the graph windows.
//
// This file is the stored form alone, by name: ModelState holds every item as the string stores it
// (with the readers' defaults for absent items), and decoding then encoding gives the canonical
// bytes. Resolving the names against a compiled model, and checking the records, is the saved
// state's work (results/saved_state.h).
#pragma once

#include "storage/qdtypes.h"
#include "storage/stored_item.h"

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

// Item ids of the state's root stream.
namespace state_item {
enum : int {
    parameters = 1,
    batch_mode = 3,
    current_series = 4,
    series = 5,
    fit_parms = 6,
    fit_var = 7,
    fit_tolerance = 9,
    sensitivity = 10,
    graphs = 11,
    method = 12,
    conditions = 13,
    bvp_parms = 14,
    bvp_tolerance = 15,
    sliders = 16,
    fit_dataset = 17,
    fit_pairs = 18,
    fit_multiple = 19,
    opt_parms = 20,
    objective = 21,
    opt_tolerance = 22,
};
}  // namespace state_item

// A slider: {0 name, 1 low, 2 high, 3 increment, 4 log, 5 negative (only when log)}.
struct StoredSlider {
    std::string parm;
    double low = 0, high = 0, increment = 0;
    bool log = false, negative = false;
    friend bool operator==(const StoredSlider&, const StoredSlider&) = default;
};

// A batch series: {2 runs; with a parameter 0 name, 1 geometric (only 1 counts), 3 initial,
// 4 final}. An empty name is the series without parameter.
struct StoredSeries {
    std::string parm;
    int n = 0;
    int geometric = 0;
    double initial = 0, final = 0;
    friend bool operator==(const StoredSeries&, const StoredSeries&) = default;
};

// A parameter to vary: {0 name, 3 min, 4 max, 1 guess1 (when not min), 2 guess2 (when not max)};
// absent guesses read as the limits.
struct StoredOptParm {
    std::string parm;
    double min = 0, max = 0, guess1 = 0, guess2 = 0;
    friend bool operator==(const StoredOptParm&, const StoredOptParm&) = default;
};

// A curve-fit pair: {0 variable, 1 dataset, 2 weight (float, default 1)}.
struct StoredFitPair {
    std::string var, dataset;
    float weight = 1;
    friend bool operator==(const StoredFitPair&, const StoredFitPair&) = default;
};

// A boundary condition: {0 variable, 1 x, 2 target value}.
struct StoredCondition {
    std::string var;
    double x = 0, target = 0;
    friend bool operator==(const StoredCondition&, const StoredCondition&) = default;
};

// One entry of the graph-window list: {0 bounds, 1 the x parameter's name (only when there is
// one), 2 locked, 3 overlay, 4 {i: the i-th window's own state}}. Each of `windows` is one graph
// window's own state as a sub-stream item, which the graph window reads and writes itself
// (StoredStreamReader and capture_stream below).
struct GraphWindowState {
    std::optional<Rect> bounds;
    std::optional<std::string> xparm;
    std::optional<bool> locked, overlay;
    std::vector<StoredItem> windows;
};

struct ModelState {
    // The sections in the order they are read (and applied by a restore).
    enum class Section : int {
        method,
        parameters,
        sliders,
        series,
        fit,
        optimize,
        bvp,
        sensitivity,
        graphs,
        later,
        all
    };

    std::optional<std::string> imethod;                 // 12
    std::vector<std::pair<std::string, double>> parms;  // 1: name, value
    std::vector<StoredSlider> slider_list;              // 16
    std::vector<StoredSeries> series_list;              // 5
    int current = -1;                                   // 4: index in series_list, -1 none
    int mode = 0;                                       // 3
    std::vector<StoredOptParm> fit_parms;               // 6
    std::vector<StoredFitPair> fit_pairs;               // 18
    bool fit_multiple = false;                          // 19
    std::string fit_var;                                // 7, "" none
    std::string fit_dataset;                            // 17, "" none
    double fit_tolerance = 0.001;                       // 9
    std::vector<StoredOptParm> opt_parms;               // 20
    std::string objective;                              // 21
    double opt_tolerance = 0.001;                       // 22
    std::vector<StoredCondition> conditions;            // 13
    std::vector<StoredOptParm> bvp_parms;               // 14
    double bvp_tolerance = 0.001;                       // 15
    std::vector<std::string> sensitivity_list;          // 10
    std::vector<GraphWindowState> graph_list;           // 11
    std::vector<StoredItem> other;                      // items of later releases

    // How far a decode got: the sections before this one are complete.
    Section complete = Section::all;
};

// Reads a state string; "" gives an empty state. Damaged bytes throw the stream errors
// (TagStream::BadStream for a string without its "@"); `out` then holds the sections read before
// the damage (out.complete names the first one that is not complete), as a restore that applies
// items as it reads them would have left them.
void decode_model_state(const std::string& s, ModelState& out);
ModelState decode_model_state(const std::string& s);

// Writes "@" and the items in the order 12, 1, 16, 5, 4, 3, 6, 18, 19, 7, 17, 9, 20, 21, 22, 13,
// 14, 15, 10, 11, then the items of later releases. Items 12, 4, 6, 18, 7, 17, 20 and 21 only
// when they hold something; the others always.
std::string encode_model_state(const ModelState& m);

// A sub-stream kept as a StoredItem, opened for reading: the item is written into a root stream of
// its own and read from there. A StoredItem that is not a sub-stream reads as an empty one.
class StoredStreamReader {
public:
    explicit StoredStreamReader(const StoredItem& item);
    State::InStream& in() { return *sub_; }

private:
    std::istringstream bytes_;
    std::unique_ptr<State::InStream> root_;
    std::unique_ptr<State::InStream> sub_;
};

// What `write` puts into a sub-stream, kept as a StoredItem with id `id`.
StoredItem capture_stream(int id, const std::function<void(State::OutStream&)>& write);

}  // namespace tolvane
