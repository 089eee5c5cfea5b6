// An image in memory that a RasterPort draws into, written to and read from PNG files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/raster.h"

namespace tolvane::gfx {

class Image {
public:
    Image() = default;
    // A white image covering `bounds` (port coordinates).
    explicit Image(const Rect& bounds);

    const Rect& bounds() const { return bounds_; }
    int32_t width() const { return bounds_.width(); }
    int32_t height() const { return bounds_.height(); }
    uint32_t* pixels() { return px_.data(); }
    const uint32_t* pixels() const { return px_.data(); }
    uint32_t pixel(int32_t h, int32_t v) const {
        return px_[static_cast<size_t>(v - bounds_.top) * width() + (h - bounds_.left)];
    }
    // A port that draws into this image (valid while the image lives and is not resized).
    std::unique_ptr<RasterPort> port();

    bool SavePNG(const std::string& path) const;
    std::vector<uint8_t> EncodePNG() const;
    static bool LoadPNG(const std::string& path, Image& out);

    friend bool operator==(const Image& a, const Image& b) {
        return a.bounds_ == b.bounds_ && a.px_ == b.px_;
    }

private:
    Rect bounds_;
    std::vector<uint32_t> px_;
};

// Draws a picture into a new image of its frame.
Image Render(const class Picture& p);

}  // namespace tolvane::gfx
