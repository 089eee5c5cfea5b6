// The stored form of pictures: the bytes that picture files, the clipboard, drags and embedded
// picture objects carry. It is this program's own format (a recorded display list), not one that
// other programs read; they get PNG images instead.
//
// Layout, all integers little-endian: the 8-byte signature "TVPICT01", the frame (4 x int32 top,
// left, bottom, right), the item count (uint32), then per item its operation (uint8) followed by
// the fields that operation uses (see picture_io.cpp). A picture file is 512 zero bytes followed
// by these bytes. An image item holds a whole PNG or JPEG file, which must decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/gfx/picture.h"

namespace tolvane::gfx {

constexpr size_t kPictureFileHeader = 512;

std::string EncodePicture(const Picture& p);
// The picture of stored bytes; nothing when they are not a whole, well-formed picture of this
// format (wrong signature, truncated, an unknown operation, sizes past the limits).
std::optional<Picture> DecodePicture(std::string_view bytes);

// A picture that shows a PNG or JPEG file's image at one point per pixel (frame (0, 0) to its
// size); nothing for another format, a damaged file, or an image past 16384 pixels a side or 2^24
// pixels in all.
std::optional<Picture> PictureFromImage(std::string_view file);
// Whether the bytes begin as a PNG or JPEG file does.
bool IsImageFile(std::string_view bytes);

// The bytes of a picture file, and the picture of one (the header's contents are not checked).
std::string EncodePictureFile(const Picture& p);
std::optional<Picture> DecodePictureFile(std::string_view bytes);

}  // namespace tolvane::gfx
