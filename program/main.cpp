// The program: the application with the graph windows, whose documents all have them. Files named
// on the command line are opened; none starts without documents. A termination signal (SIGTERM,
// SIGINT, SIGHUP) ends it after the clean-up that quitting does.
#include <filesystem>
#include <vector>

#include "app/application.h"
#include "platform/ui/termination.h"
#include "graphs/graph_install.h"

int main(int argc, char** argv) {
    tolvane::TolvaneApp app(argc, argv);
    // A termination signal ends the program at once, from wherever it is, after the clean-up that
    // quitting does (without its questions).
    tolvane::ui::OnTerminationSignal([&app](int signal) {
        app.Terminate();
        tolvane::ui::EndBySignal(signal);
    });
    app.set_graph_host(&tolvane::install_graph_windows());
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    tolvane::ui::Application::Guard([&] { app.Initialize(files); });
    app.Run();
    return 0;
}
