// Small helpers for byte-exact checks of stored forms.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

namespace tolvane::testing_bytes {

// Each int becomes one char, so values 0 to 255 give one byte each.
inline std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

inline std::string hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02x ", c);
        out += buf;
    }
    // Drops the blank after the last byte, so "\x01\xab" gives "01 ab" and an empty string gives
    // an empty one.
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace tolvane::testing_bytes
