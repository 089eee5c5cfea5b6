// Reads arbitrary bytes as an old 'styl' resource.
#include "storage/legacy_model.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view res(reinterpret_cast<const char*>(data), size);
    tolvane::parse_styl(res);
    tolvane::styl_first_style(res);
    return 0;
}
