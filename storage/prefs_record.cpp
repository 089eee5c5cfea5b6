/*
 * Reads and writes the preferences record in three stored forms. write and read map each field to
 * a fixed item id of a tagged stream, and read keeps a field's current value whenever its item is
 * missing. read_record decodes the oldest form, a fixed 156-byte big-endian record, through the
 * helpers be and be_float. load tries the current file, then the older tagged-stream file, then
 * the record file, while save writes only the current form.
 */
#include "storage/prefs_record.h"

#include "storage/state_stream.h"
#include "engine/cstring.h"
#include "platform/files/safe_save.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tolvane {

namespace {

// Item ids of the stored form.
enum : int {
    // These ids are what files already hold, so read finds an item only under the id write gave
    // it; changing a value orphans stored items.
    it_general = 0,
    it_graph = 1,
    it_hidden = 2,
    it_font = 3,
    it_size = 4,
    it_help = 5,
    it_icons = 8,
    it_graph_back = 9,
    it_table_back = 10,
    it_left = 11,
    it_top = 12,
    it_width = 13,
    it_height = 14,
    it_cm = 15,
    it_fc_option = 16,
    it_fc_grid = 17,
    it_fc_distance = 18,
    it_fc_19 = 19,
    it_fc_20 = 20,
    it_fc_21 = 21,
    it_fc_22 = 22,
    it_print = 24,
    it_fc_25 = 25,
};

// Reads n bytes at `at` as a big-endian unsigned number, for example bytes 0x01 0x02 with n = 2
// give 258. It does no bounds check; read_record checks the size first.
std::uint32_t be(std::string_view b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Takes the four big-endian bytes as the bit pattern of a float and copies those bits into one, so
// the value is not converted numerically.
float be_float(std::string_view b, std::size_t at) {
    const std::uint32_t bits = be(b, at, 4);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The contents of a file; none when it does not exist; std::system_error when it cannot be read.
std::optional<std::string> read_whole(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) {
        // errno is saved before std::filesystem::exists runs, since that call may overwrite it.
        const int err = errno;
        std::error_code ec;
        // Only a file that does not exist counts as absent; one that exists but cannot be opened
        // is an error. If errno was 0, EIO stands in.
        if (!std::filesystem::exists(p, ec)) return std::nullopt;
        throw std::system_error(err != 0 ? err : EIO, std::generic_category(), "open");
    }
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// Items go out in a fixed order, each under its own id.
void PREFS::write(std::ostream& os) const {
    State::OutStream s(os);
    s.writeInt(it_general, general);
    s.writeInt(it_graph, graph);
    s.writeInt(it_hidden, hidden_buttons);
    s.writeString(it_font, font_catalog().family_name(text_style.font));
    s.writeInt(it_size, text_style.size);
    s.writeRect(it_help, help_bounds);
    s.writeString(it_icons, icon_folder);
    s.writeRGBColor(it_graph_back, graph_back);
    s.writeRGBColor(it_table_back, table_back);
    s.writeFloat(it_left, print_left);
    s.writeFloat(it_top, print_top);
    s.writeFloat(it_width, print_width);
    s.writeFloat(it_height, print_height);
    s.writeBool(it_cm, print_cm);
    s.writeInt(it_fc_option, fc_option);
    s.writeInt(it_fc_grid, fc_grid);
    s.writeInt(it_fc_distance, fc_distance);
    s.writeBool(it_fc_19, fc_19);
    s.writeBool(it_fc_20, fc_20);
    s.writeBool(it_fc_21, fc_21);
    s.writeBool(it_fc_22, fc_22);
    s.writeBool(it_fc_25, fc_25);
    // The print settings are written only when present, so read finds no item for them and leaves
    // print_settings unset.
    if (print_settings) s.writeString(it_print, *print_settings);
    // close ends the root stream, so it must come after the last item.
    s.close();
}

void PREFS::read(std::istream& is) {
    State::InStream s(is);
    general = s.readInt(it_general, general);
    graph = s.readInt(it_graph, graph);
    hidden_buttons = s.readInt(it_hidden, hidden_buttons);
    if (s.has(it_font)) {
        // Only a family of exactly that name (in any case) replaces the current one.
        const std::string name = s.readString(it_font);
        const int family = font_catalog().family_by_name(name);
        if (family >= 0 && cstring::equal(font_catalog().family_name(family), name))
            text_style.font = static_cast<std::int16_t>(family);
    }
    text_style.size = static_cast<std::int16_t>(s.readInt(it_size, text_style.size));
    s.readRect(it_help, help_bounds);
    // icon_folder is replaced only when its item exists, so a missing item keeps the folder
    // already set.
    if (s.has(it_icons)) icon_folder = s.readString(it_icons);
    s.readRGBColor(it_graph_back, graph_back);
    s.readRGBColor(it_table_back, table_back);
    print_left = s.readFloat(it_left, print_left);
    print_top = s.readFloat(it_top, print_top);
    print_width = s.readFloat(it_width, print_width);
    print_height = s.readFloat(it_height, print_height);
    print_cm = s.readBool(it_cm, print_cm);
    fc_option = s.readInt(it_fc_option, fc_option);
    fc_grid = s.readInt(it_fc_grid, fc_grid);
    fc_distance = s.readInt(it_fc_distance, fc_distance);
    fc_19 = s.readBool(it_fc_19, fc_19);
    fc_20 = s.readBool(it_fc_20, fc_20);
    fc_21 = s.readBool(it_fc_21, fc_21);
    fc_22 = s.readBool(it_fc_22, fc_22);
    fc_25 = s.readBool(it_fc_25, fc_22);
    // An empty string, whether stored or returned for a missing item, leaves print_settings as it
    // was.
    const std::string print = s.readString(it_print);
    if (!print.empty()) print_settings = print;
}

void PREFS::read_record(std::string_view b) {
    // Every field read below lies within the first 146 bytes, so this size check covers every be
    // call that follows.
    if (b.size() < prefs_record_size) return;
    // Only the single byte at offset 5 is read, so general gets a value from 0 to 255.
    general = static_cast<unsigned char>(b[5]);
    print_left = be_float(b, 6);
    print_top = be_float(b, 10);
    print_width = be_float(b, 14);
    print_height = be_float(b, 18);
    // Only a byte of exactly 1 selects centimetres; any other value means inches.
    print_cm = b[22] == 1;
    const auto family = static_cast<std::int16_t>(be(b, 24, 2));
    // The size is taken only together with a family the catalog can name; otherwise both font and
    // size keep their current values.
    if (!font_catalog().family_name(family).empty()) {
        text_style.font = family;
        text_style.size = static_cast<std::int16_t>(be(b, 28, 2));
    }
    graph = static_cast<int>(be(b, 36, 2));
    // The record stores the rectangle as top, left, bottom, right, which is not the left, top,
    // right, bottom order of the tagged stream.
    help_bounds.top = static_cast<std::int16_t>(be(b, 38, 2));
    help_bounds.left = static_cast<std::int16_t>(be(b, 40, 2));
    help_bounds.bottom = static_cast<std::int16_t>(be(b, 42, 2));
    help_bounds.right = static_cast<std::int16_t>(be(b, 44, 2));
    // The stored word is bitwise complemented, so a stored 0xFFFFFFFF gives hidden_buttons = 0.
    hidden_buttons = static_cast<int>(~be(b, 142, 4));
}

PREFS::Source PREFS::load(const std::filesystem::path& folder) {
    Source source = Source::current;
    std::optional<std::string> bytes = read_whole(folder / prefs_file_name);
    // The fallback happens only when the current file is missing; a read error throws out of load
    // rather than falling back.
    if (!bytes) {
        source = Source::older;
        bytes = read_whole(folder / prefs_older_file_name);
    }
    if (bytes) {
        std::istringstream is(*bytes);
        read(is);
        return source;
    }
    // The record file is tried only when neither tagged-stream file exists. A record shorter than
    // 156 bytes changes nothing, yet load still reports Source::record.
    if (std::optional<std::string> rec = read_whole(folder / prefs_record_file_name)) {
        read_record(*rec);
        return Source::record;
    }
    return Source::none;
}

void PREFS::save(const std::filesystem::path& folder) const {
    // The folder is made first so that replace_file has a directory for its temporary file and for
    // the target.
    std::filesystem::create_directories(folder);
    std::ostringstream os;
    write(os);
    files::replace_file(folder / prefs_file_name, os.str());
}

}  // namespace tolvane
