// The UI tests share one application object, made before any test runs.
#include <gtest/gtest.h>

#include "platform/ui/application.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tolvane::ui::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
