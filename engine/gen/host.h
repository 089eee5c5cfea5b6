// The back end that generates code for the CPU this program runs on.
#pragma once

#include <memory>

#include "engine/gen/codegen.h"

namespace tolvane {

// A new generator for the host: the x86-64 back end on x86-64, the PowerPC one on 32-bit
// PowerPC, null on any other CPU (the model then runs interpreted only).
std::unique_ptr<CodeGen> make_host_codegen();

}  // namespace tolvane
