// Opens arbitrary bytes as a model file (with its datasets and model-state string) and as a
// preferences file, as the program does: each read either fails with an exception or gives a
// document, and a document read back from its own save saves to the same bytes.
#include "storage/model_file.h"
#include "storage/model_state.h"
#include "storage/prefs_record.h"
#include "results/dataset_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

using namespace tolvane;

struct Datasets : StoredDatasets {
    DatasetManager dm;
    void save(State::OutStream& s) const override { dm.save(s); }
    void load(State::InStream& s) override { dm.load(s); }
};

void open_model(const std::string& bytes) {
    if (!has_model_header(bytes)) return;
    ModelFile f;
    Datasets ds;
    try {
        read_model_file(bytes, f, ds);
    } catch (const std::exception&) {
        return;
    }
    try {
        decode_model_state(f.state);
    } catch (const std::exception&) {
    }
    const std::string saved = write_model_file(f, ds);
    ModelFile again;
    Datasets ds2;
    read_model_file(saved, again, ds2);  // must not throw: it is our own file
    if (write_model_file(again, ds2) != saved) std::abort();
}

void open_prefs(const std::string& bytes) {
    PREFS p;
    p.read_record(bytes);
    try {
        std::istringstream is(bytes);
        p.read(is);
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    open_model(bytes);
    open_prefs(bytes);
    return 0;
}
