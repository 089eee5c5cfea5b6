// The program: files named on the command line are opened; none starts without documents.
#include <filesystem>
#include <vector>

#include "app/application.h"
#include "results/windows/graph_install.h"

int main(int argc, char** argv) {
    tolvane::TolvaneApp app(argc, argv);
    tolvane::install_graph_windows();
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    tolvane::ui::Application::Guard([&] { app.Initialize(files); });
    app.Run();
    return 0;
}
