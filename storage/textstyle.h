// A text style (font family, face, size, colour) and the catalogue of installed font families that
// stored styles are resolved against.
#pragma once

#include "storage/qdtypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// Face bits.
enum : std::uint8_t { face_bold = 1, face_italic = 2, face_underline = 4 };

struct TextStyle {
    std::int16_t font = 0;  // font family number
    std::uint8_t face = 0;  // face bits
    std::int16_t size = 0;  // points
    RGBColor color;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The installed font families. Family numbers are fixed for the built-in families (0 the system
// font, 1 the application font, 21 Helvetica ...): stored files and drawing code rely on them.
class FontCatalog {
public:
    virtual ~FontCatalog() = default;
    // The family installed under that name (compared without regard to case), or -1.
    virtual int family_by_name(std::string_view name) const = 0;
    // The name of an installed family, or "" when none has that number.
    virtual std::string family_name(int family) const = 0;
};

// The catalogue in use: the one given to set_font_catalog, or a built-in table of the named
// families (Chicago 0, Geneva 1 and 3, New York 2, Monaco 4, Times 20, Helvetica 21, Courier 22,
// Symbol 23) until the text layer installs its own.
const FontCatalog& font_catalog();
// Installs a catalogue (not owned; it must outlive its use); null restores the built-in one.
void set_font_catalog(const FontCatalog* catalog);

// Equality of two names without regard to case or to the diacritics of Mac Roman letters.
bool font_name_equal(std::string_view a, std::string_view b);

}  // namespace tolvane
