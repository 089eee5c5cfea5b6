// The preferences record: general behaviour flags, graph-window options, the default text style,
// the help window's bounds, the flowchart editor's icon folder and options, graph and table
// backgrounds, the print layout and the print settings. Its stored form is a tagged stream; two
// older files are read when the current one does not exist.
#pragma once

#include "storage/qdtypes.h"
#include "storage/textstyle.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// File names in the preferences folder, newest first.
inline constexpr const char* prefs_file_name = "Vantrell Tolvane 8.x Prefs";
inline constexpr const char* prefs_older_file_name = "Vantrell Tolvane Prefs";
inline constexpr const char* prefs_record_file_name = "Tolvane Prefs";
// Bytes of the oldest form, a fixed big-endian record.
inline constexpr std::size_t prefs_record_size = 156;

struct PREFS {
    // General flags.
    enum : int {
        gen_new_document = 0x1,     // make an untitled document at start-up
        gen_ask_recompile = 0x4,    // ask before recompiling changed equations
        gen_keep_solver = 0x10,     // keep a solver's progress dialog open when a search ends
        gen_auto_recompile = 0x20,  // recompile changed equations for commands that need a model
    };

    int general = gen_new_document | gen_ask_recompile | gen_auto_recompile;  // 37
    int graph = 424;                             // the graph-window preference check boxes
    int hidden_buttons = 0;                      // one bit per hidden graph button
    TextStyle text_style{1, 0, 12, RGBColor{}};  // family and size are stored
    Rect help_bounds;
    std::string icon_folder;  // inside "Custom Icons"
    RGBColor graph_back{52428, 52428, 52428};
    RGBColor table_back{65535, 65535, 52428};
    float print_left = 1, print_top = 1, print_width = 6.5f, print_height = 4;
    bool print_cm = false;  // print layout in centimetres (else inches)
    int fc_option = 1;      // flowchart editor options, sent to the editor as they are
    int fc_grid = 30;
    int fc_distance = 10;
    bool fc_19 = false, fc_20 = true, fc_21 = true, fc_22 = true, fc_25 = true;
    std::optional<std::string> print_settings;  // the print system's flattened settings

    // The stored form (a root tagged stream from the byte stream's current position).
    void write(std::ostream& os) const;
    // Reads every item with the record's current value as its default. A stream error leaves the
    // items read before it in the record and passes on.
    void read(std::istream& is);
    // The 156-byte record of the oldest release; a shorter record changes nothing.
    void read_record(std::string_view bytes);

    // Where load found the preferences.
    enum class Source { current, older, record, none };
    // Reads the newest file of the folder (the fallback chain); none keeps the defaults. A file
    // that exists but cannot be opened throws std::system_error; a damaged stream throws its stream
    // error, with the items read before it kept.
    Source load(const std::filesystem::path& folder);
    // Writes the current file into the folder (made when missing) through a temporary file; throws
    // std::system_error or the stream's errors.
    void save(const std::filesystem::path& folder) const;
};

}  // namespace tolvane
