// A clipboard in memory for tests of copying and pasting, and a scope that installs it.
#pragma once

#include <optional>
#include <string>

#include "platform/gfx/picture.h"
#include "platform/ui/services.h"

namespace tolvane::testing {

class MemoryClipboard : public ui::Clipboard {
public:
    std::optional<std::string> text, dataType, data;
    void PutText(const std::string& t) override {
        text = t;
        dataType.reset();
        data.reset();
    }
    void PutPicture(const gfx::Picture&) override { text.reset(), data.reset(); }
    std::optional<std::string> GetText() override { return text; }
    std::optional<gfx::Picture> GetPicture() override { return std::nullopt; }
    void PutTextAndData(const std::string& t, const std::string& type,
                        const std::string& bytes) override {
        text = t;
        dataType = type;
        data = bytes;
    }
    std::optional<std::string> GetData(const std::string& type) override {
        return dataType == type ? data : std::nullopt;
    }
};

// Installs a memory clipboard for the life of a test.
struct ClipboardScope {
    MemoryClipboard clip;
    ClipboardScope() { ui::Clipboard::Set(&clip); }
    ~ClipboardScope() { ui::Clipboard::Set(nullptr); }
};

}  // namespace tolvane::testing
