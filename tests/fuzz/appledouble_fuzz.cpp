// Reads arbitrary bytes as an AppleDouble sidecar.
#include "platform/files/appledouble.h"

#include <cstddef>
#include <cstdint>

// The only exception an input may cause is FormatError; any other exception, or a crash, reaches
// the fuzzer. When finder info is present, its flags are decoded too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto ad = tolvane::files::parse_apple_double(
            std::string_view(reinterpret_cast<const char*>(data), size));
        if (ad.finder_info) tolvane::files::finder_flags(*ad.finder_info);
    } catch (const tolvane::files::FormatError&) {
    }
    return 0;
}
