/*
 * Reads model files of older releases. The data fork gives the text. The AppleDouble sidecar, when
 * present and readable, adds the stationery flag and, from its resource fork, the style of the
 * first 'styl' run and the converted 'STAT' state. parse_styl decodes the big-endian run records
 * for styl_first_style, and the reader uses that result.
 */
#include "storage/legacy_model.h"

#include "platform/files/appledouble.h"
#include "platform/files/bigendian.h"
#include "platform/files/resfork.h"

#include <stdexcept>

namespace tolvane {

namespace {

using files::be16;
using files::be32;

constexpr std::size_t styl_record = 20;

}  // namespace

std::vector<StylRun> parse_styl(std::string_view res) {
    std::vector<StylRun> runs;
    if (res.size() < 2) return runs;
    // The count is signed. A 62-byte resource holds (62 − 2) / 20 = 3 records, so a count of 5
    // reads 3 runs and a count of −1 reads none.
    const int count = static_cast<std::int16_t>(be16(res, 0));
    const std::size_t fit = (res.size() - 2) / styl_record;
    const std::size_t n = count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), fit);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 2 + i * styl_record;
        StylRun r;
        r.start = static_cast<std::int32_t>(be32(res, at));
        // Bytes 4 to 7 of each record (line height and ascent) are skipped, and byte 11 is filler.
        r.style.font = static_cast<std::int16_t>(be16(res, at + 8));
        r.style.face = static_cast<std::uint8_t>(res[at + 10]);
        r.style.size = static_cast<std::int16_t>(be16(res, at + 12));
        r.style.color.red = static_cast<std::uint16_t>(be16(res, at + 14));
        r.style.color.green = static_cast<std::uint16_t>(be16(res, at + 16));
        r.style.color.blue = static_cast<std::uint16_t>(be16(res, at + 18));
        runs.push_back(r);
    }
    return runs;
}

std::optional<TextStyle> styl_first_style(std::string_view res) {
    if (res.size() < 4) return std::nullopt;
    // Only the count and the first record are passed on, so the rest of a long resource is never
    // parsed. A resource of 4 to 21 bytes holds no whole record and gives no style.
    const std::vector<StylRun> runs = parse_styl(res.substr(0, 2 + styl_record));
    if (runs.empty()) return std::nullopt;
    return runs.front().style;
}

LegacyModel read_legacy_model(const std::filesystem::path& file, const WindowPlacement& place) {
    LegacyModel m;
    std::optional<std::string> text = files::read_file(file);
    if (!text) throw std::runtime_error("cannot read the model file");
    m.text = std::move(*text);
    // The text is already kept, so any exception from the sidecar leaves it intact. Fields set
    // before the failure, such as stationery, also stay.
    try {
        const std::optional<files::AppleDouble> ad = files::read_sidecar(file);
        if (!ad) return m;
        if (ad->finder_info)
            m.stationery =
                (files::finder_flags(*ad->finder_info) & files::finder_flag_stationery) != 0;
        if (!ad->resource_fork) return m;
        const files::ResourceFork fork(*ad->resource_fork);
        if (auto styl = fork.get(files::four_cc("styl"), 128)) m.style = styl_first_style(*styl);
        if (auto stat = fork.get(files::four_cc("STAT"), 128))
            m.state = oldstate_convert(*stat, place);
    } catch (const std::exception&) {
        // A damaged sidecar leaves the model with its text.
    }
    return m;
}

}  // namespace tolvane
