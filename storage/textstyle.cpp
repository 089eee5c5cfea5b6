#include "storage/textstyle.h"

#include <utility>

namespace tolvane {

namespace {

// Base letter of a Mac Roman byte, lower case; other bytes stay as they are.
unsigned char fold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    if (c < 0x80) return c;
    static constexpr char upper[] =
        // 0x80 .. 0x9f
        "aaceonuaaaaaaceeeeiiiinooooouuuu"
        // 0xa0 .. 0xbf: none are letters with diacritics
        "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
        // 0xc0 .. 0xdf: 0xcb A grave, 0xcc A tilde, 0xcd O tilde, 0xd8 y diaeresis, 0xd9 Y diaeresis
        "\0\0\0\0\0\0\0\0\0\0\0aao\0\0\0\0\0\0\0\0\0\0yy\0\0\0\0\0\0"
        // 0xe0 .. 0xff: 0xe5 .. 0xef, 0xf1 .. 0xf4 accented capitals
        "\0\0\0\0\0aeaeeiiiioo\0ouuu\0\0\0\0\0\0\0\0\0\0\0";
    static_assert(sizeof(upper) == 129);
    const char f = upper[c - 0x80];
    return f != 0 ? static_cast<unsigned char>(f) : c;
}

class BuiltinFonts : public FontCatalog {
public:
    int family_by_name(std::string_view name) const override {
        for (const auto& [num, n] : table)
            if (font_name_equal(n, name) && n.size() == name.size()) return num;
        return -1;
    }
    std::string family_name(int family) const override {
        if (family == 1) return "Geneva";  // the application font
        for (const auto& [num, n] : table)
            if (num == family) return std::string(n);
        return {};
    }

private:
    static constexpr std::pair<int, std::string_view> table[] = {
        {0, "Chicago"}, {2, "New York"},   {3, "Geneva"},   {4, "Monaco"},
        {20, "Times"},  {21, "Helvetica"}, {22, "Courier"}, {23, "Symbol"},
    };
};

const BuiltinFonts builtin_fonts;
const FontCatalog* current = nullptr;

}  // namespace

const FontCatalog& font_catalog() { return current != nullptr ? *current : builtin_fonts; }

void set_font_catalog(const FontCatalog* catalog) { current = catalog; }

bool font_name_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace tolvane
