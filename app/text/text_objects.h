// The embedded objects of the text pane: pictures ('PICT', this program's stored picture bytes)
// and chemical reactions ('CRxn', the exchange record of TWStorage::ChemRxn), with the handlers
// that check, measure, register, draw, click and release them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/chemrxn.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/port.h"
#include "platform/text/engine.h"
#include "platform/text/scrap.h"

namespace tolvane {

class TextEditor;

namespace text_objects {

// The engine's picture objects: what a pasted or dropped picture becomes.
constexpr text::ObjectType kPicture = text::kPictureObject;
constexpr text::ObjectType kReaction = text::FourCC("CRxn");

// A reaction object's number: the first four bytes of its record, big-endian (0 when shorter).
int rxn_number(const std::string& data);
void set_rxn_number(std::string& data, int n);

// Whether object data from a stored text, the clipboard or a drop may come into a text: the checks
// of a stored document. A reaction's record must hold the lengths it declares and both sides must
// be reaction notation; a picture must have bytes. Other types are taken as they are.
bool acceptable(text::ObjectType type, const std::string& data);

// Installs the handlers: the picture handlers once for every instance, the reaction handlers for
// the pane's own instance.
void install(TextEditor& pane);
// The handlers of a copy of the pane's text laid out for printing: its reactions are measured and
// drawn (with the pane's generator, display flags and object font) but never registered, removed
// or clicked. The copy's 'scal' user info is the scale they are drawn at.
void install_print(TextEditor& pane, text::TextEngine& copy);

// The picture of a picture object's data (decoded pictures are kept for a while); null when the
// data is not a picture.
std::shared_ptr<const gfx::Picture> picture_of(const std::string& data);
// A picture object's size at a scale: the frame's width and height scaled (fx2s), plus 4 pixels
// across and 2 down for the frame around it.
gfx::Point picture_size(const std::string& data, float scale);
// A picture object's data from a picture file's bytes: a file of this program's pictures (its
// 512-byte header dropped), or a PNG or JPEG image as a picture that holds it. std::runtime_error
// with the reason when the file is too short or does not decode.
std::string picture_data_from_file(const std::string& file);

// What drawing a reaction needs besides the reaction: the generator it belongs to (for the
// equations shown below it; may be null), the display flags (ChemRxnFlags bits; null shows the
// rate constants only), the font family and size, and the scale (1 on screen).
struct RxnLook {
    const chemrxn::generator* gen = nullptr;
    const std::uint8_t* flags = nullptr;
    int16_t font = gfx::font::application;
    int16_t size = 12;
    float scale = 1.0f;
};
// The reaction's first line (number, left side, arrow, right side, in bold) and the equation lines
// below it (indented), from `origin` (the top-left corner) when a port is given; returns the size
// they take either way.
gfx::Point render_chemrxn(const chemrxn::rxn& r, const RxnLook& look, gfx::Port* port,
                          gfx::Point origin);

}  // namespace text_objects
}  // namespace tolvane
