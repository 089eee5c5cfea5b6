// The window rectangles that a model file and the preferences keep, for the end-to-end geometry
// test: it makes a model file with every document window open at a rectangle of its own, and it
// lists the rectangles that a saved file and the preferences hold.
//
//   window_rects make <model file>        a Lotka-Volterra model with its equations, notes,
//                                         parameters, datasets and sliders windows and two graph
//                                         windows open
//   window_rects show <model file> [<preferences folder>]
//                                         one line per window: its name, then left top right bottom
//                                         (from the desktop's top-left corner, frame included);
//                                         "help" for the equation help window of the preferences
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/model_file.h"
#include "storage/model_state.h"
#include "storage/prefs_record.h"
#include "platform/files/safe_save.h"

namespace {

using namespace tolvane;

// The file's datasets are not looked at.
struct NoDatasets : StoredDatasets {
    void save(State::OutStream&) const override {}
    void load(State::InStream&) override {}
};

constexpr const char* kEquations =
    "{ Lotka-Volterra predator and prey }\r"
    "d/dt(prey) = a*prey - b*prey*predator\r"
    "d/dt(predator) = c*prey*predator - d*predator\r"
    "init prey = 10\rinit predator = 5\r"
    "a = 1.1\rb = 0.4\rc = 0.1\rd = 0.4\r";

Rect rect(int left, int top, int right, int bottom) {
    return Rect{static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
                static_cast<std::int16_t>(bottom), static_cast<std::int16_t>(right)};
}

int make(const char* path) {
    ModelFile f;
    f.equations.setText(kEquations);
    f.notes.setText("Predators and prey.\r");
    auto open = [&](DocWindow w, Rect r) {
        f.window(w).open = true;
        f.window(w).bounds = r;
    };
    // Apart from one another and well inside a 1024 x 768 desktop.
    open(DocWindow::equations, rect(24, 16, 484, 356));
    open(DocWindow::notes, rect(500, 24, 830, 250));
    open(DocWindow::parameters, rect(700, 290, 1000, 700));
    open(DocWindow::datasets, rect(30, 470, 370, 740));
    open(DocWindow::sliders, rect(400, 600, 640, 680));  // its panels set its size
    ModelState state;
    state.slider_list.push_back(StoredSlider{"a", 0.5, 2, 0.1});
    const Rect graphs[] = {rect(180, 120, 700, 560), rect(260, 170, 820, 600)};
    for (const Rect& r : graphs) {
        GraphWindowState g;
        g.bounds = r;
        g.windows.push_back(capture_stream(0, [](State::OutStream&) {}));
        state.graph_list.push_back(std::move(g));
    }
    f.state = encode_model_state(state);
    NoDatasets none;
    files::replace_file(path, write_model_file(f, none));
    return 0;
}

void print(const char* name, const Rect& r) {
    std::printf("%s %d %d %d %d\n", name, r.left, r.top, r.right, r.bottom);
}

int show(const char* path, const char* prefs) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    ModelFile f;
    NoDatasets none;
    read_model_file(bytes.str(), f, none);
    const std::pair<const char*, DocWindow> windows[] = {{"equations", DocWindow::equations},
                                                         {"notes", DocWindow::notes},
                                                         {"parameters", DocWindow::parameters},
                                                         {"datasets", DocWindow::datasets},
                                                         {"sliders", DocWindow::sliders}};
    for (const auto& [name, w] : windows)
        if (f.window(w).open) print(name, f.window(w).bounds);
    int i = 0;
    for (const GraphWindowState& g : decode_model_state(f.state).graph_list) {
        const std::string name = "graph" + std::to_string(++i);
        print(name.c_str(), g.bounds.value_or(Rect{}));
    }
    if (prefs != nullptr) {
        PREFS p;
        p.load(prefs);
        print("help", p.help_bounds);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string what = argc > 1 ? argv[1] : "";
        if (what == "make" && argc == 3) return make(argv[2]);
        if (what == "show" && (argc == 3 || argc == 4))
            return show(argv[2], argc == 4 ? argv[3] : nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s make <model file> | show <model file> [<preferences folder>]\n",
                 argv[0]);
    return 2;
}
