// Writers of the byte layouts that older releases left on disk, for building test fixtures and
// fuzz seeds: big-endian fields, a resource fork, and the AppleDouble sidecar that
// carries it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::oldfile {

// Appends big-endian fields.
struct BE {
    std::string b;
    BE& u8(unsigned v) {
        b.push_back(static_cast<char>(v & 0xff));
        return *this;
    }
    BE& u16(unsigned v) { return u8(v >> 8).u8(v); }
    BE& i16(int v) { return u16(static_cast<unsigned>(v) & 0xffff); }
    BE& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xffff); }
    BE& f32(float f) {
        std::uint32_t u;
        static_assert(sizeof u == sizeof f);
        __builtin_memcpy(&u, &f, 4);
        return u32(u);
    }
    BE& f64(double d) {
        std::uint64_t u;
        __builtin_memcpy(&u, &d, 8);
        return u32(static_cast<std::uint32_t>(u >> 32)).u32(static_cast<std::uint32_t>(u));
    }
    BE& raw(const std::string& s) {
        b += s;
        return *this;
    }
    BE& zeros(std::size_t n) {
        b.append(n, '\0');
        return *this;
    }
    std::size_t size() const { return b.size(); }
};

inline void put16(std::string& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>((v >> 8) & 0xff);
    b[at + 1] = static_cast<char>(v & 0xff);
}

// A resource fork holding the given resources: (type, id) -> data.
inline std::string resource_fork(
    const std::map<std::pair<std::uint32_t, std::int16_t>, std::string>& res) {
    BE data;
    std::map<std::uint32_t, std::vector<std::pair<std::int16_t, std::uint32_t>>> by_type;
    for (const auto& [key, bytes] : res) {
        by_type[key.first].push_back({key.second, static_cast<std::uint32_t>(data.size())});
        data.u32(static_cast<std::uint32_t>(bytes.size())).raw(bytes);
    }
    // Map: header copy (16), reserved (4 + 2), attributes (2), type list offset, name list offset.
    BE typelist;
    typelist.u16(static_cast<unsigned>(by_type.size()) - 1u);
    std::size_t ref_at = 2 + 8 * by_type.size();
    BE refs;
    for (const auto& [type, list] : by_type) {
        typelist.u32(type)
            .u16(static_cast<unsigned>(list.size()) - 1u)
            .u16(static_cast<unsigned>(ref_at));
        for (const auto& [id, off] : list) {
            refs.i16(id).u16(0xffff).u8(0).u8(off >> 16).u16(off & 0xffff).u32(0);
            ref_at += 12;
        }
    }
    const std::uint32_t data_off = 256;
    const std::uint32_t map_off = data_off + static_cast<std::uint32_t>(data.size());
    BE map;
    map.zeros(16).zeros(4).zeros(2).u16(0).u16(28).u16(
        static_cast<unsigned>(28 + typelist.size() + refs.size()));
    map.raw(typelist.b).raw(refs.b);
    BE fork;
    fork.u32(data_off)
        .u32(map_off)
        .u32(static_cast<std::uint32_t>(data.size()))
        .u32(static_cast<std::uint32_t>(map.size()));
    fork.zeros(data_off - fork.size()).raw(data.b).raw(map.b);
    return fork.b;
}

// An AppleDouble sidecar with a resource fork entry and, when finder_flags >= 0, Finder info.
inline std::string apple_double(const std::string& fork, int finder_flags = -1) {
    const unsigned n = finder_flags >= 0 ? 2 : 1;
    BE ad;
    ad.u32(0x00051607).u32(0x00020000).zeros(16).u16(n);
    std::uint32_t at = 26 + 12 * n;
    std::string finfo;
    if (finder_flags >= 0) {
        BE fi;
        fi.raw("TEXTttxt").u16(static_cast<unsigned>(finder_flags)).zeros(22);
        finfo = fi.b;
        ad.u32(9).u32(at).u32(32);
        at += 32;
    }
    ad.u32(2).u32(at).u32(static_cast<std::uint32_t>(fork.size()));
    ad.raw(finfo).raw(fork);
    return ad.b;
}

}  // namespace tolvane::oldfile
