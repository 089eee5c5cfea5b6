// A clipboard in memory for tests of copying and pasting, and a scope that installs it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_io.h"
#include "platform/ui/drag.h"
#include "platform/ui/services.h"

namespace tolvane::testing {

class MemoryClipboard : public ui::Clipboard {
public:
    // The text, and the other formats on offer by MIME type (a test may set them as another
    // program would: only "image/png", say).
    std::optional<std::string> text;
    std::map<std::string, std::string> data;
    void PutText(const std::string& t) override {
        text = t;
        data.clear();
    }
    // As the toolkit's: our own form and a PNG image of it, no text.
    void PutPicture(const gfx::Picture& p) override {
        text.reset();
        const std::vector<uint8_t> png = gfx::Render(p).EncodePNG();
        data = {{ui::kPictureMimeType, gfx::EncodePicture(p)},
                {ui::kPngMimeType, std::string(png.begin(), png.end())}};
    }
    std::optional<std::string> GetText() override { return text; }
    void PutTextAndData(const std::string& t, const std::string& type,
                        const std::string& bytes) override {
        text = t;
        data = {{type, bytes}};
    }
    std::optional<std::string> GetData(const std::string& type) override {
        auto it = data.find(type);
        if (it == data.end()) return std::nullopt;
        return it->second;
    }
};

// Installs a memory clipboard for the life of a test.
struct ClipboardScope {
    MemoryClipboard clip;
    ClipboardScope() { ui::Clipboard::Set(&clip); }
    ~ClipboardScope() { ui::Clipboard::Set(nullptr); }
};

}  // namespace tolvane::testing
