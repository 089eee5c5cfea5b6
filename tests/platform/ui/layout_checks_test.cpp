// The layout checks that the window tests apply to every dialog: a good layout passes, and each
// kind of fault is found and named.
#include "tests/support/layout_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"

using namespace tolvane;
using namespace tolvane::ui;
using tolvane::testing::layout_faults;

namespace {

// The faults of a 300 × 200 window "Test" holding the panes that `build` puts into it.
std::vector<std::string> faults_of(const std::function<void(WindowPane&)>& build) {
    auto w = std::make_unique<WindowPane>(Application::Get(), Rect::FromSize(100, 100, 300, 200),
                                          wattr::Dialog);
    w->SetDescriptor("Test");
    build(*w);
    return layout_faults(*w);
}

// A label, its field and the field's unit on one row; a group box with a box inside it and a box
// standing on it; a hidden pane over the field.
void good_layout(WindowPane& w) {
    new StaticText(&w, 0, Rect::FromSize(10, 14, 40, 20), "Name:");
    new EditField(&w, &w, 1, Rect::FromSize(52, 10, 120, 26), "", 1);
    new StaticText(&w, 0, Rect::FromSize(176, 14, 40, 20), "pixels");
    auto* g = new GroupBox(&w, 2, Rect::FromSize(10, 50, 280, 80), "Show");
    new CheckBox(g, 3, Rect::FromSize(12, 26, 200, 22), "Inside", 3);
    new CheckBox(&w, 4, Rect::FromSize(30, 100, 100, 22), "On it", 4);
    new PushButton(&w, 5, Rect::FromSize(60, 12, 90, 28), "Hidden", 5);
    w.FindPaneByID(5)->Hide();
    new PushButton(&w, 6, Rect::FromSize(200, 160, 90, 28), "OK", 6);
}

TEST(LayoutChecks, AGoodLayoutPasses) {
    EXPECT_EQ(faults_of(good_layout), std::vector<std::string>{});
}

TEST(LayoutChecks, FindAndNameEachFault) {
    struct Case {
        const char* what;
        std::function<void(WindowPane&)> build;
        std::string fault;
    };
    const Case cases[] = {
        {"a button beyond the window's bottom",
         [](WindowPane& w) { new PushButton(&w, 7, Rect::FromSize(10, 180, 90, 28), "Far", 7); },
         "button 7 \"Far\" {10, 180, 90, 28} reaches out of window 0 \"Test\" {0, 0, 300, 200}"},
        {"a box beyond its group box's right edge",
         [](WindowPane& w) {
             new CheckBox(dynamic_cast<View*>(w.FindPaneByID(2)), 7,
                          Rect::FromSize(200, 50, 100, 22), "Out", 7);
         },
         "check box 7 \"Out\" {210, 100, 100, 22} reaches out of group box 2 \"Show\" {10, 50, 280, "
         "80}"},
        {"a button over another",
         [](WindowPane& w) { new PushButton(&w, 7, Rect::FromSize(150, 150, 90, 28), "Over", 7); },
         "button 6 \"OK\" {200, 160, 90, 28} overlaps button 7 \"Over\" {150, 150, 90, 28}"},
        {"a box across a group box's edge",
         [](WindowPane& w) { new CheckBox(&w, 7, Rect::FromSize(150, 120, 100, 22), "Across", 7); },
         "group box 2 \"Show\" {10, 50, 280, 80} overlaps check box 7 \"Across\" {150, 120, 100, "
         "22}"},
        {"a label lower than its field by more than the slack",
         [](WindowPane& w) {
             new StaticText(&w, 0, Rect::FromSize(10, 150, 40, 20), "Size:");
             new EditField(&w, &w, 7, Rect::FromSize(52, 143, 120, 26), "", 7);
         },
         "text 0 \"Size:\" {10, 150, 40, 20} is not on the row of field 7 {52, 143, 120, 26}"},
        {"a unit higher than its field",
         [](WindowPane& w) {
             new EditField(&w, &w, 7, Rect::FromSize(52, 150, 60, 26), "", 7);
             new StaticText(&w, 0, Rect::FromSize(116, 146, 40, 20), "pixels");
         },
         "text 0 \"pixels\" {116, 146, 40, 20} is not on the row of field 7 {52, 150, 60, 26}"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> faults = faults_of([&](WindowPane& w) {
            good_layout(w);
            c.build(w);
        });
        EXPECT_EQ(faults, std::vector<std::string>{c.fault}) << c.what;
    }
}

// Labels count only beside their field: a caption above a field, an empty text and a label at the
// edge of the slack are not faults.
TEST(LayoutChecks, OnlyLabelsBesideTheirFieldAreHeldToItsRow) {
    const std::vector<std::string> faults = faults_of([](WindowPane& w) {
        new StaticText(&w, 0, Rect::FromSize(10, 10, 200, 18), "Caption above");
        new EditField(&w, &w, 1, Rect::FromSize(10, 30, 120, 26), "", 1);
        new StaticText(&w, 0, Rect::FromSize(10, 80, 40, 40), "");
        new EditField(&w, &w, 2, Rect::FromSize(52, 70, 120, 26), "", 2);
        new StaticText(&w, 0, Rect::FromSize(10, 143, 40, 20), "Edge:");
        new EditField(&w, &w, 3, Rect::FromSize(52, 137, 120, 26), "", 3);
    });
    EXPECT_EQ(faults, std::vector<std::string>{});
}

}  // namespace
