// Plug-in loading: a folder of shared objects built by the tests, one good and the others broken.
// The broken ones are reported and add nothing; the good one's functions and methods work in
// models, and its methods reach the helper functions that this program exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/model.h"
#include "engine/xerr.h"
#include "engine/test_model.h"
#include "engine/plugins/plugins.h"

namespace tolvane {
namespace {

const std::string folder = TOLVANE_TEST_PLUGIN_DIR;

// The folder is loaded once: the engine's tables keep what plug-ins add for the whole process.
const std::vector<std::string>& folder_messages() {
    static const std::vector<std::string> messages = plugins::load_plugins(folder);
    return messages;
}

std::string refusal(const char* file, const std::string& why) {
    return std::string("The plug-in \xD2") + file + "\xD3 failed to load because " + why + ".";
}

// The start of the message for a file the system could not open; the system's own reason follows.
std::string not_opened(const char* file) {
    return std::string("The plug-in \xD2") + file +
           "\xD3 failed to load because it could not be opened (";
}

TEST(Plugins, BrokenPluginsAreReportedAndSkipped) {
    const std::vector<std::string>& got = folder_messages();
    // In file-name order; good.so is taken and gives no message.
    const struct {
        const char* file;
        std::string why;
    } want[] = {
        {"bad_mask.so",
         "its function \xD2"
         "badmask\xD3 marks an argument it does not take as an array"},
        {"bad_method.so",
         "its integration method \xD2"
         "badmethod\xD3 asks for more than 8 work vectors"},
        {"code_count.so", "plugin_func_count is not data"},
        {"missing_count.so", "plugin_func_list comes without plugin_func_count"},
        {"not_a_library.so", ""},
        {"nothing.so", "it exports neither plugin_func_list nor plugin_imeth_list"},
        {"short_list.so", "plugin_func_list holds fewer than plugin_func_count records"},
        {"undefined.so", ""},
    };
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        if (want[i].why.empty()) {
            EXPECT_EQ(got[i].rfind(not_opened(want[i].file), 0), 0u) << got[i];
            EXPECT_EQ(got[i].back(), '.') << got[i];
        } else {
            EXPECT_EQ(got[i], refusal(want[i].file, want[i].why)) << want[i].file;
        }
    }
    EXPECT_NE(got[7].find("tolvane_test_no_such_helper"), std::string::npos) << got[7];
    // Nothing of a refused plug-in is added, not even its good records.
    for (const char* name :
         {"badmask", "badmethodfn", "codecount", "missingcount", "shortlist", "undefinedcall"})
        EXPECT_EQ(bftable().find(name), nullptr) << name;
    EXPECT_EQ(model::iml.find("badmethod"), -1);
}

TEST(Plugins, GoodPluginAddsFunctionsAndMethods) {
    folder_messages();
    const builtin* tp = bftable().find("TriplePlus");
    ASSERT_NE(tp, nullptr);
    EXPECT_TRUE(tp->check_arg_count(2));
    EXPECT_FALSE(tp->check_arg_count(1));
    const int heun = model::iml.find("HEUN");
    ASSERT_GE(heun, 5);
    EXPECT_STREQ(model::imeth_get(heun)->description, "Heun's Method");
    EXPECT_EQ(model::iml.find("limplicit"), heun + 1);
}

TEST(Plugins, LoadingAFileDirectly) {
    folder_messages();
    const plugins::load_result missing = plugins::load_plugin(folder + "/no_such_file.so");
    EXPECT_FALSE(missing.loaded);
    EXPECT_EQ(missing.message.rfind(not_opened("no_such_file.so"), 0), 0u) << missing.message;
    const plugins::load_result empty = plugins::load_plugin(folder + "/nothing.so");
    EXPECT_FALSE(empty.loaded);
    EXPECT_EQ(empty.functions + empty.methods, 0);
    // A folder that does not exist has nothing to report.
    EXPECT_TRUE(plugins::load_plugins(folder + "/no_such_folder").empty());
}

TEST(Plugins, ABadPairIsSkippedAndTheOtherTaken) {
    const plugins::load_result r =
        plugins::load_plugin(TOLVANE_TEST_SINGLE_PLUGIN_DIR "/half_good.so");
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.functions, 1);
    EXPECT_EQ(r.methods, 0);
    EXPECT_EQ(r.message,
              "The plug-in \xD2half_good.so\xD3 was loaded without its integration methods because "
              "plugin_imeth_count is not data.");
    EXPECT_EQ(model::iml.find("halfmethod"), -1);
    auto m = test::build_model("a = halfplus(3)");
    m->init_i();
    EXPECT_EQ(*m->isym(m->find("a")).value_ptr(), 2.5);
}

TEST(Plugins, ModelCallsThePluginFunctions) {
    folder_messages();
    auto m = test::build_model(
        "v[1..4] = i a = tripleplus(2, 0.5) b = scaledsum(v[*], a) c = TRIPLEPLUS(a, b)");
    m->init_i();
    const double a = 3 * 2 + 0.5, b = (1 + 2 + 3 + 4) * a;
    EXPECT_EQ(*m->isym(m->find("a")).value_ptr(), a);
    EXPECT_EQ(*m->isym(m->find("b")).value_ptr(), b);
    EXPECT_EQ(*m->isym(m->find("c")).value_ptr(), 3 * a + b);
    // The array argument must be written x[*].
    EXPECT_THROW(test::build_model("v[1..4] = i b = scaledsum(v[1], 2)"), xerr);
    EXPECT_THROW(test::build_model("a = tripleplus(1)"), xerr);
}

// A plug-in's function that counts its calls sees them in the same order compiled and
// interpreted: the interpreter computes the right operand of arithmetic first, and where both
// operands call out the generated code does too. From a fresh count, tick(2) gives 3, then
// tick(1) gives 3, and v is x; in the order written it would be x - 2.
TEST(Plugins, CallsInTheSameOrderCompiledAndInterpreted) {
    folder_messages();
    void* counting = dlopen((folder + "/counting.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(counting, nullptr);
    auto* reset = reinterpret_cast<void (*)()>(dlsym(counting, "counting_reset"));
    ASSERT_NE(reset, nullptr);
    auto m = test::build_model(
        "x = TIME - 8.5 v = tick(1) - (x*2 - (x*3 - tick(2))) "
        "w = (tick(3) - x) * 10 + tick(4) - (x - (tick(5) - x) * 100)");
    ASSERT_TRUE(m->has_code());
    const double* v = m->isym(m->find("v")).value_ptr();
    const double* w = m->isym(m->find("w")).value_ptr();
    reset();
    m->init_i();
    EXPECT_EQ(*v, -8.5);
    // After the two calls of v: tick(5) = 8, tick(4) = 8, tick(3) = 8, where the order written
    // gives 6, 8 and 10.
    const double want_w = (8 + 8.5) * 10 + 8 - (-8.5 - (8 + 8.5) * 100);
    EXPECT_EQ(*w, want_w);
    reset();
    m->init_c();
    EXPECT_EQ(*v, -8.5);
    EXPECT_EQ(*w, want_w);
    dlclose(counting);
}

// Heun's method against a textbook loop with the same operations: bit for bit.
TEST(Plugins, HeunFromThePluginRuns) {
    folder_messages();
    auto m = test::build_model("INIT x = 1 FLOW x = -2*x DT = 0.1 STOPTIME = 1 METHOD heun");
    matrix<result_t> results;
    model::run_info info;
    m->isym(m->find("x")).set_result();
    ASSERT_TRUE(m->run(results, info, false));
    EXPECT_EQ(info.steps, 10);
    EXPECT_EQ(info.fpex, 0);
    ASSERT_EQ(results.nrows(), 11);
    double x = 1;
    for (int s = 1; s <= 10; ++s) {
        const double k1 = -2 * x;
        const double k2 = -2 * (x + 0.1 * k1);
        x = x + 0.1 * (0.5 * (k1 + k2));
        EXPECT_EQ(results[s][0], static_cast<result_t>(x)) << "row " << s;
    }
}

// The linearly implicit method uses the Jacobian and the LU helpers: for dx/dt = -k x each step
// divides by 1 + hk, up to the forward-difference Jacobian's error.
TEST(Plugins, ImplicitMethodFromThePluginUsesEveryHelper) {
    folder_messages();
    auto m = test::build_model(
        "k = 50 INIT x = 1 FLOW x = -k*x INIT y = 2 FLOW y = x - y DT = 0.1 STOPTIME = 1 METHOD limplicit");
    matrix<result_t> results;
    model::run_info info;
    m->isym(m->find("x")).set_result();
    ASSERT_TRUE(m->run(results, info, false));
    EXPECT_EQ(info.fpex, 0);
    ASSERT_EQ(results.nrows(), 11);
    // Stiff: an explicit Euler step of 0.1 would grow x by a factor of 4 in size each step.
    double x = 1;
    for (int s = 1; s <= 10; ++s) {
        x /= 1 + 0.1 * 50;
        EXPECT_NEAR(results[s][0], x, 1e-6 * std::fabs(x) + 1e-12) << "row " << s;
    }
}

}  // namespace
}  // namespace tolvane
