/*
 * Builds an index from (type, id) to the place of each resource's data inside the fork's own
 * bytes, so get() copies out only the resource asked for. The constructor walks the header, the
 * map, the type list and every reference list, checking each offset against its section before
 * reading it. It throws FormatError at the first one that falls outside. A duplicate (type, id)
 * keeps its first entry, because emplace does not replace.
 */
#include "platform/files/resfork.h"

#include "platform/files/bigendian.h"

namespace tolvane::files {

namespace {

constexpr std::uint64_t fork_header = 16;
constexpr std::uint64_t map_fixed = 28;  // header copy, reserved, attributes, two list offsets
constexpr std::uint64_t type_entry = 8;
constexpr std::uint64_t ref_entry = 12;

}  // namespace

ResourceFork::ResourceFork(std::string bytes) : bytes_(std::move(bytes)) {
    // An empty fork is accepted and leaves the index empty.
    if (bytes_.empty()) return;
    const std::uint64_t size = bytes_.size();
    if (size < fork_header) throw FormatError("resource fork header too short");
    const std::uint64_t data_off = be32(bytes_, 0);
    const std::uint64_t map_off = be32(bytes_, 4);
    const std::uint64_t data_len = be32(bytes_, 8);
    const std::uint64_t map_len = be32(bytes_, 12);
    // The sums are 64-bit, so 32-bit offsets near the top cannot wrap; a map of at least 28 bytes
    // guarantees that the type-list offset at map_off + 24 can be read.
    if (data_off + data_len > size || map_off + map_len > size || map_len < map_fixed)
        throw FormatError("resource fork sections past the end");
    const std::uint64_t map_end = map_off + map_len;

    const std::uint64_t types = map_off + be16(bytes_, map_off + 24);
    if (types + 2 > map_end) throw FormatError("resource type list past the end");
    // A stored 0xFFFF wraps to zero types rather than 65536: (0xFFFF + 1) & 0xFFFF = 0.
    const std::uint64_t ntypes = (be16(bytes_, types) + 1u) & 0xffffu;  // stored minus one
    if (types + 2 + ntypes * type_entry > map_end) throw FormatError("resource types past the end");

    // Genuine maps give each type its own references, so all of them fit the map once.
    std::uint64_t total_refs = 0;
    for (std::uint64_t t = 0; t < ntypes; ++t) {
        const std::uint64_t e = types + 2 + t * type_entry;
        const std::uint32_t type = be32(bytes_, e);
        const std::uint64_t nrefs = be16(bytes_, e + 4) + 1u;
        const std::uint64_t refs = types + be16(bytes_, e + 6);
        total_refs += nrefs;
        // The second test limits all reference lists together to map_len / 12 entries, so many
        // type entries pointing at the same list cannot multiply the work.
        if (refs + nrefs * ref_entry > map_end || total_refs * ref_entry > map_len)
            throw FormatError("resource references past the end");
        for (std::uint64_t r = 0; r < nrefs; ++r) {
            const std::uint64_t ref = refs + r * ref_entry;
            const auto id = static_cast<std::int16_t>(be16(bytes_, ref));
            // Only the low 24 bits of this word are the data offset; its top byte holds the
            // attributes.
            const std::uint64_t at = data_off + (be32(bytes_, ref + 4) & 0xffffffu);
            // The 4-byte length must fit in the data section before it is read, and then the data
            // after it must fit too.
            if (at + 4 > data_off + data_len) throw FormatError("resource data past the end");
            const std::uint64_t len = be32(bytes_, at);
            if (at + 4 + len > data_off + data_len) throw FormatError("resource data past the end");
            // Stores the position just past the length word, so get() returns only the data bytes.
            index_.emplace(std::pair{type, id}, std::pair{static_cast<std::size_t>(at + 4),
                                                          static_cast<std::size_t>(len)});
        }
    }
}

std::optional<std::string> ResourceFork::get(std::uint32_t type, std::int16_t id) const {
    auto it = index_.find({type, id});
    if (it == index_.end()) return std::nullopt;
    return bytes_.substr(it->second.first, it->second.second);
}

}  // namespace tolvane::files
