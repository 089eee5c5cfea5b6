// Model files of documents linked to the flowchart editor, written and read as the program does.
#pragma once

#include <filesystem>
#include <string>

#include "storage/model_file.h"
#include "platform/files/safe_save.h"
#include "tests/graphs/graph_fixture.h"

namespace tolvane::testing {

// The model file's datasets, of which these files have none.
struct NoStoredDatasets : StoredDatasets {
    void save(State::OutStream&) const override {}
    void load(State::InStream&) override {}
};

inline ModelFile ReadModel(const std::filesystem::path& file) {
    ModelFile f;
    NoStoredDatasets none;
    read_model_file(test::slurp(file), f, none);
    return f;
}

// A linked model whose flowchart data (what the editor gave) is `data`.
inline std::filesystem::path WriteLinkedModel(const std::filesystem::path& file,
                                              const std::string& data) {
    ModelFile f;
    f.linked = true;
    f.equations.setText(data);
    NoStoredDatasets none;
    files::replace_file(file, write_model_file(f, none));
    return file;
}

}  // namespace tolvane::testing
