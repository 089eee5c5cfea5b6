// Build-time tool: makes a model file from a model's text, so that the shipped model folders are
// real model documents whose source stays reviewable as text. The text (line feeds or carriage
// returns) must compile; the file opens with its equations window, in the default text style.
//
//   tolvane_make_model <text file> <model file>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "storage/model_file.h"
#include "storage/prefs_record.h"
#include "engine/dataset.h"
#include "engine/model.h"
#include "engine/xerr.h"
#include "platform/files/safe_save.h"

namespace {

using namespace tolvane;

struct NoDatasets : StoredDatasets, ModelClient {
    void save(State::OutStream&) const override {}
    void load(State::InStream&) override {}
    RCPtr<XYDataset> getDataset(const std::string& name) override {
        throw std::runtime_error("dataset " + name + " not found");
    }
    RCPtr<XYZDataset> getDataset2(const std::string& name) override {
        throw std::runtime_error("dataset " + name + " not found");
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <text file> <model file>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    ModelFile f;
    f.equations.setText(text.str());
    f.equations.fixText();
    f.style = PREFS().text_style;
    f.window(DocWindow::equations).open = true;
    NoDatasets none;
    try {
        const std::string eq = f.equations.getEquations(nullptr);
        std::istringstream is(eq);
        model m(is, none);
        files::replace_file(argv[2], write_model_file(f, none));
    } catch (const xerr_parse& e) {
        std::fprintf(stderr, "%s: character %d: %s\n", argv[1], e.get_pos(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
