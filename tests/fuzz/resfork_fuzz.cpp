// Reads arbitrary bytes as a resource fork and fetches the resources the model opener asks for.
#include "platform/files/resfork.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tolvane::files::four_cc;
    try {
        tolvane::files::ResourceFork rf(std::string(reinterpret_cast<const char*>(data), size));
        rf.get(four_cc("styl"), 128);
        rf.get(four_cc("STAT"), 128);
    } catch (const tolvane::files::FormatError&) {
    }
    return 0;
}
