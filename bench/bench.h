// Shared state of the benchmark program.
#pragma once

#include <string>

namespace tolvane::bench {

// The model file given with --model (empty if none) and its bytes.
struct model_input {
    std::string path;
    std::string text;
};

const model_input& model();

// Registers the benchmarks that work on the model text; called once the model is loaded.
void register_token_benchmarks();

// Registers the run benchmarks: built-in models with each integration method, and the model file.
void register_run_benchmarks();

}  // namespace tolvane::bench
