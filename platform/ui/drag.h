// Dragging one item out of a pane: a picture or a text. Receivers inside the program get our own
// picture; other programs get a PNG image of it, or the text as Unicode. The data are made only
// when a receiver asks for them. Tests install a drag service of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/gfx/geometry.h"
#include "platform/gfx/picture.h"

namespace tolvane::ui {

class Pane;

// StyledText: text for other programs, and with it the styled text of our text engine.
enum class DragFlavor : uint8_t { Picture, Text, StyledText };

// What a drag hands over: the picture for DragFlavor::Picture, the text (Mac Roman) for Text and
// StyledText, and for StyledText also the bytes of kStyledTextMimeType.
struct DragData {
    std::optional<gfx::Picture> picture;
    std::optional<std::string> text;
    std::optional<std::string> styled;
};

// Makes the data of a flavour when a receiver asks; may throw (the receiver then gets nothing).
using DragSupplier = std::function<DragData(DragFlavor)>;

// What TrackDrag answers: dropped somewhere, or ended where nothing took it.
constexpr int kDragDropped = 0;
constexpr int kDragCancelled = -128;

class DragService {
public:
    virtual ~DragService() = default;
    // Waits while the button is held: true once the mouse has moved far enough from `start`
    // (pane-local) to begin a drag, false when the button was released first.
    virtual bool WaitMouseMoved(const Pane& from, gfx::Point start) = 0;
    // Drags one item of `flavor` out of `from`; `outline` (global coordinates) is what the user
    // sees moving. Returns kDragDropped or kDragCancelled.
    virtual int TrackDrag(Pane& from, DragFlavor flavor, const gfx::Rect& outline,
                          DragSupplier supply) = 0;

    static DragService& Get();
    // Installs a replacement (not owned); null restores the toolkit's.
    static void Set(DragService* s);
};

// The type under which our own pictures travel (clipboard and drags), in the stored form of
// platform/gfx/picture_io.h.
constexpr const char* kPictureMimeType = "application/x-tolvane-picture";
// The type under which styled text of our text engine travels (clipboard and drags), in the
// exchange form of platform/text/scrap.h.
constexpr const char* kStyledTextMimeType = "application/x-tolvane-styled-text";
// The type of the PNG images that other programs offer (and that our pictures go out as).
constexpr const char* kPngMimeType = "image/png";

// The bytes offered under a MIME type (by the clipboard or a drop), when they are on offer.
using OfferedData = std::function<std::optional<std::string>(const std::string& mimeType)>;
// The picture among the data on offer: our own (kPictureMimeType) when it is there and
// well-formed, else a PNG image of another program as a picture that holds it, within the image
// limits of platform/gfx/picture_io.h; nothing otherwise. Our own form is preferred: it keeps a
// drawing as drawing, where the PNG holds only its pixels.
std::optional<gfx::Picture> OfferedPicture(const OfferedData& data);

}  // namespace tolvane::ui
