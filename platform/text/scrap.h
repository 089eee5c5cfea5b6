// Styles of text and the styled scrap: a piece of text with its style runs and embedded objects,
// as cut, copied, pasted, dragged, undone and handed between engine instances.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/port.h"

namespace tolvane::text {

using gfx::Point;
using gfx::Rect;
using gfx::RGBColor;

// The byte that stands for an embedded object in the text.
constexpr char kObjectMark = 0x01;
// The carriage return that ends a paragraph.
constexpr char kReturn = 0x0D;
// An end offset this large means the end of the text.
constexpr int32_t kTextEnd = 0x7FFFFFFF;

// Four-character codes of object types ('PICT', 'CRxn', ...).
using ObjectType = uint32_t;
constexpr ObjectType FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Pictures pasted or dropped into a text come in as objects of this type, whose data is the
// picture's stored form (platform/gfx/picture_io.h), in an instance that has a handler to draw it.
constexpr ObjectType kPictureObject = FourCC("PICT");

// The style of a character: font family number, face bits (gfx::face), size in pixels, colour.
struct Style {
    int16_t font = gfx::font::application;
    uint8_t face = 0;
    int16_t size = 12;
    RGBColor color = gfx::kBlack;
    friend bool operator==(const Style&, const Style&) = default;
    friend bool operator<(const Style& a, const Style& b);
};

// Which attributes of a Style an operation sets or reports. Face: without toggle or replace, a
// non-empty face adds its bits and an empty face clears all (plain); toggle sets each given bit
// unless the whole range already has it, in which case it clears it; replace sets the face as it is.
namespace style_mode {
constexpr uint16_t font = 0x01;
constexpr uint16_t face = 0x02;
constexpr uint16_t size = 0x04;
constexpr uint16_t color = 0x08;
constexpr uint16_t toggle_face = 0x20;
constexpr uint16_t replace_face = 0x40;
constexpr uint16_t all = font | face | size | color;
}  // namespace style_mode

struct Scrap {
    // A run starts at `start` and lasts until the next run's start (or the end of the text).
    struct Run {
        int32_t start = 0;
        Style style;
        friend bool operator==(const Run&, const Run&) = default;
    };
    // An object on the kObjectMark byte at `offset`; `size` is its width (h) and height (v), zero
    // when unknown.
    struct Object {
        int32_t offset = 0;
        ObjectType type = 0;
        std::string data;
        Point size;
        friend bool operator==(const Object&, const Object&) = default;
    };

    std::string text;
    // Empty: the text takes the style of wherever it is inserted.
    std::vector<Run> runs;
    std::vector<Object> objects;

    int32_t length() const { return static_cast<int32_t>(text.size()); }
    bool empty() const { return text.empty(); }
    friend bool operator==(const Scrap&, const Scrap&) = default;

    // Plain text from outside: CR LF and lone LF become CR, and NUL and object marks are dropped
    // (an object mark without its object would have nothing to stand for).
    static Scrap FromPlainText(std::string_view macRoman);
    // A picture from outside: one kPictureObject alone, without a size (its handler measures it)
    // and without runs (it takes the style of where it goes).
    static Scrap FromPicture(const gfx::Picture& p);

    // Makes the scrap sound, whatever its origin: runs start at 0, ascend and lie inside the text;
    // objects ascend, one per position, each on an object mark; a mark without an object is
    // removed (offsets follow).
    void Normalize();

    // The appended scrap follows this one (its runs and objects shifted).
    void Append(const Scrap& tail);
    // Keeps the first `length` characters (runs and objects with them).
    void Truncate(int32_t length);

    // This program's own exchange form (clipboard and drags between our panes, under
    // ui::kStyledTextMimeType). Layout, integers
    // little-endian: "TVSTYL01", uint32 text length and the bytes, uint32 run count and per run
    // int32 start, int16 font, uint8 face, int16 size, 3 x uint16 colour, uint32 object count and
    // per object int32 offset, uint32 type, int32 width, int32 height, uint32 data length and bytes.
    std::string Encode() const;
    // Nothing when the bytes are not a whole scrap of that form; a decoded scrap is normalized.
    static std::optional<Scrap> Decode(std::string_view bytes);
};

}  // namespace tolvane::text
