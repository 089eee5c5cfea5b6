// A model document for the program's benchmarks: the equations saved as a model file in a private
// folder, opened, compiled and prepared for a run (its graph window made with the variables the
// equations mark), on Qt's offscreen platform. The folder goes with the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/documents/document.h"
#include "app/text/text_windows.h"
#include "app/windows/model_windows.h"
#include "storage/model_file.h"
#include "platform/files/safe_save.h"
#include "platform/ui/application.h"
#include "graphs/graph_install.h"
#include "graphs/output_window.h"

namespace tolvane::bench {

struct bench_doc {
    std::unique_ptr<ui::Application> app;
    std::filesystem::path folder;
    TolvaneDoc* doc = nullptr;

    bench_doc(const char* file_name, const char* equations) {
        if (ui::Application::Get() == nullptr) {
            static int argc = 1;
            static char name[] = "tolvane_bench";
            static char* argv[] = {name, nullptr};
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            app = std::make_unique<ui::Application>(argc, argv);
        }
        char tmpl[] = "/tmp/tolvane_bench_XXXXXX";
        folder = ::mkdtemp(tmpl);
        ModelFile f;
        f.equations.setText(equations);
        struct None : StoredDatasets {
            void save(State::OutStream&) const override {}
            void load(State::InStream&) override {}
        } none;
        files::replace_file(folder / file_name, write_model_file(f, none));
        doc =
            new TolvaneDoc(ui::Commander::GetTopCommander(),
                           DocumentHosts{text_windows(), model_windows(), &install_graph_windows()},
                           folder / file_name);
        doc->compile_model(false);
        doc->prepare_run(nullptr);
    }
    ~bench_doc() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    bench_doc(const bench_doc&) = delete;
    bench_doc& operator=(const bench_doc&) = delete;

    OutputWindow* window() const { return doc->graph_windows().front(); }
};

}  // namespace tolvane::bench
