// Model files of older releases: the data fork is the plain equation text; the resource fork, kept
// in the file's AppleDouble sidecar, holds the text style ('styl' 128) and the saved state
// ('STAT' 128).
#pragma once

#include "storage/oldstate.h"
#include "storage/textstyle.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The first 13 bytes of a current model file.
inline constexpr std::string_view model_file_header{"\x01TolvaneModel", 13};
inline bool has_model_header(std::string_view data) {
    return data.size() >= model_file_header.size() &&
           data.substr(0, model_file_header.size()) == model_file_header;
}

// One run of a 'styl' resource: from character start on, style.
struct StylRun {
    std::int32_t start = 0;
    TextStyle style;
};

// The runs of a 'styl' resource: a signed 16-bit count, then 20-byte records {start (32 bits),
// line height, ascent, font, face byte, filler, size, red, green, blue}; the count is cut to the
// records present (a negative count gives none).
std::vector<StylRun> parse_styl(std::string_view res);

// The style of the first run, when the resource is at least 4 bytes long and has one.
std::optional<TextStyle> styl_first_style(std::string_view res);

struct LegacyModel {
    std::string text;                     // Mac Roman bytes, as stored
    std::optional<TextStyle> style;       // from 'styl' 128
    std::optional<ConvertedState> state;  // from 'STAT' 128, when it converts
    bool stationery = false;              // the Finder's stationery flag
};

// Reads an older model file. The text comes from the file itself (std::runtime_error when it cannot
// be read); everything from the sidecar is optional and its failures are ignored.
LegacyModel read_legacy_model(const std::filesystem::path& file, const WindowPlacement& place = {});

}  // namespace tolvane
