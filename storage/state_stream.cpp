/*
 * Adds the application's item types to the base tagged streams: bools stored as ints, rectangles,
 * colours and size-checked float matrices. Reads clamp stored ints into the 16-bit fields of Rect
 * and RGBColor. writeFontInfo and readFontInfo store a text style as its own sub-stream. That
 * sub-stream keeps the size in twentieths, the colour as one byte per component, and the font as a
 * family name, with a fallback chain for names the catalog lacks.
 */
#include "storage/state_stream.h"

#include <algorithm>

namespace tolvane::State {

namespace {

// Example: 40000 becomes 32767; for the unsigned clamp, -5 becomes 0.
std::int16_t clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }
std::uint16_t clampu16(int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); }

// Items of a font info.
enum {
    fi_name = 0,
    fi_size = 1,
    fi_bold = 2,
    fi_italic = 3,
    fi_legacy = 4,
    fi_marker = 5,
    fi_underline = 6,
    fi_color = 7
};

}  // namespace

void OutStream::writeBool(int id, bool v) {
    addItem(id, type_bool);
    putInt(v ? 1 : 0);
}

void OutStream::writeRect(int id, const Rect& r) {
    addItem(id, type_rect);
    putInt(r.left);
    putInt(r.top);
    putInt(r.right);
    putInt(r.bottom);
}

void OutStream::writeRGBColor(int id, const RGBColor& c) {
    addItem(id, type_color);
    putInt(c.red);
    putInt(c.green);
    putInt(c.blue);
}

bool InStream::readBool(int id, bool def) { return findItem(id, type_bool) ? getInt() != 0 : def; }

bool InStream::readRect(int id, Rect& r) {
    if (!findItem(id, type_rect)) return false;
    // All four values are read into locals in stored order before any field of r is assigned.
    const int left = getInt(), top = getInt(), right = getInt(), bottom = getInt();
    r.left = clamp16(left);
    r.top = clamp16(top);
    r.right = clamp16(right);
    r.bottom = clamp16(bottom);
    return true;
}

bool InStream::readRGBColor(int id, RGBColor& c) {
    if (!findItem(id, type_color)) return false;
    const int red = getInt(), green = getInt(), blue = getInt();
    c.red = clampu16(red);
    c.green = clampu16(green);
    c.blue = clampu16(blue);
    return true;
}

void InStream::read_matrix_size(int& rows, int& cols) {
    rows = getInt();
    cols = getInt();
    if (rows < 0 || cols < 0) throw TagStream::BadStream("negative matrix size");
    // The product is computed in 64 bits so it cannot overflow, since 50000 × 50000 × 4 is 10^10.
    // It is checked before readFloatMatrix calls m.init, so a damaged size throws instead of
    // allocating.
    if (static_cast<std::int64_t>(rows) * cols * 4 > remaining())
        throw TagStream::BadStream("matrix past the end");
}

void writeFontInfo(OutStream& s, int id, const TextStyle& style) {
    OutStream f(s, id);
    f.writeString(fi_name, font_catalog().family_name(style.font));
    // The size is stored in twentieths, so 12 is stored as 240.
    f.writeInt(fi_size, style.size * 20);
    f.writeBool(fi_bold, (style.face & face_bold) != 0);
    f.writeBool(fi_italic, (style.face & face_italic) != 0);
    f.writeBool(fi_underline, (style.face & face_underline) != 0);
    const int color =
        (style.color.red >> 8) | (style.color.green >> 8) << 8 | (style.color.blue >> 8) << 16;
    // Black packs to 0 and is left out; the reader's default of 0 brings it back.
    if (color != 0) f.writeInt(fi_color, color);
    f.writeInt(fi_marker, 77);
    // close ends the sub-stream before the parent writes on.
    f.close();
}

bool readFontInfo(InStream& s, int id, TextStyle& style) {
    InStream f(s, id);
    if (f.count() == 0) return false;
    const FontCatalog& fonts = font_catalog();

    const std::string name = f.readString(fi_name);
    int family = fonts.family_by_name(name);
    // The family is chosen by catalog name, then by a match with family 0's name, then by the
    // legacy code, and last by family 1.
    if (family < 0) {
        if (font_name_equal(name, fonts.family_name(0))) {
            family = 0;
        } else {
            // Files of an older release name the family by a code instead.
            static const char* const legacy[] = {nullptr, "Times", "Helvetica", "Monaco"};
            const int code = f.readInt(fi_legacy, 0) >> 4;
            family = (code >= 1 && code <= 3) ? fonts.family_by_name(legacy[code]) : -1;
            if (family < 0) family = 1;
        }
    }

    // The style is built in a copy and assigned only after every item is read.
    TextStyle t = style;
    t.font = clamp16(family);
    // Example: a stored 240 gives size 12.
    t.size = clamp16(f.readInt(fi_size, 0) / 20);
    t.face = static_cast<std::uint8_t>((f.readBool(fi_bold, false) ? face_bold : 0) |
                                       (f.readBool(fi_italic, false) ? face_italic : 0) |
                                       (f.readBool(fi_underline, false) ? face_underline : 0));
    const int color = f.readInt(fi_color, 0);
    // Multiplying by 257 spreads a byte over 16 bits, so 0xFF gives 65535 and 0x80 gives 32896.
    t.color.red = static_cast<std::uint16_t>((color & 0xff) * 257);
    t.color.green = static_cast<std::uint16_t>(((color >> 8) & 0xff) * 257);
    t.color.blue = static_cast<std::uint16_t>(((color >> 16) & 0xff) * 257);
    style = t;
    return true;
}

}  // namespace tolvane::State
