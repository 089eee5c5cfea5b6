// Slider records: default ranges, positions, steps and values of linear and logarithmic sliders
// (negative and descending ranges included) against the rules written out here, the messages of
// the checks, and the tenfold zoom.
#include "storage/settings_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace tolvane {
namespace {

// The rules, written out independently: positions run 0 .. N with N the rounded number of steps
// (ties to even, at least 1); position p stands for (p high + low (N - p)) / N, taken as a power
// of e (negated for negative limits) on a logarithmic slider.
struct Rules {
    double low, high, step;  // as the slider keeps them (logarithms for a logarithmic one)
    bool log, negative;
    int positions() const {
        const double n = std::nearbyint((high - low) / step);
        return n < 1 ? 1 : static_cast<int>(n);
    }
    double value(int p) const {
        const int n = positions();
        const double v = (p * high + low * (n - p)) / n;
        if (!log) return v;
        return negative ? -std::exp(v) : std::exp(v);
    }
    int position(double u) const {
        const double x = log ? std::log(std::fabs(u)) : u;
        const double p = std::nearbyint((x - low) / (high - low) * positions());
        return p < 0 ? 0 : p > positions() ? positions() : static_cast<int>(p);
    }
};

struct Row {
    const char* name;
    bool log;
    double min, max;   // the limits typed
    double step;       // the step or multiplier typed; 0 keeps the default
    double want_step;  // what get_inc gives
    int want_positions;
    double probe;  // a parameter value whose position is checked
    int want_probe_position;
};

const Row rows[] = {
    {"linear 0..10 step 1", false, 0, 10, 0, 1, 10, 5, 5},
    {"linear -1..1 default", false, -1, 1, 0, 0.1, 20, 0, 10},
    {"linear 0..0.3 default step 0.01", false, 0, 0.3, 0, 0.01, 30, 0.1, 10},
    {"linear descending 10..0", false, 10, 0, 0, 1, 10, 7, 3},
    {"linear negative -50..-20 step 5", false, -50, -20, 5, 5, 6, -35, 3},
    {"linear step that does not divide", false, 0, 1, 0.3, 0.3, 3, 0.5, 2},
    {"log 0.1..10 multiplier 1.1", true, 0.1, 10, 0, 1.1, 48, 1, 24},
    {"log 1..1000 multiplier 10", true, 1, 1000, 10, 10, 3, 100, 2},
    {"log negative -10..-0.1", true, -10, -0.1, 0, 1.1, 48, -1, 24},
    {"log descending 100..1 multiplier 10", true, 100, 1, 10, 10, 2, 10, 1},
    {"log value outside the range", true, 1, 100, 10, 10, 2, 1e6, 2},
};

TEST(SliderInfo, PositionsStepsAndValuesFollowTheRules) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SliderInfo s(3, 1);
        s.set_log(r.log, 1);
        s.set_range(r.min, r.max);
        if (r.step != 0) s.set_inc(r.step);
        EXPECT_EQ(s.get_parm(), 3);
        EXPECT_EQ(s.get_log(), r.log);
        EXPECT_DOUBLE_EQ(s.get_min(), r.min);
        EXPECT_DOUBLE_EQ(s.get_max(), r.max);
        EXPECT_DOUBLE_EQ(s.get_inc(), r.want_step);
        EXPECT_EQ(s.get_negative(), r.log && r.min < 0);
        // The step runs from the first limit towards the second.
        EXPECT_EQ(s.stored_increment() < 0, s.stored_low() > s.stored_high());
        const Rules rule{s.stored_low(), s.stored_high(), s.stored_increment(), r.log,
                         r.log && r.min < 0};
        ASSERT_EQ(s.max_pos(), r.want_positions);
        EXPECT_EQ(rule.positions(), r.want_positions);
        for (int p = 0; p <= s.max_pos(); ++p)
            EXPECT_EQ(s.pos_to_value(p), rule.value(p)) << "position " << p;
        EXPECT_DOUBLE_EQ(s.pos_to_value(0), r.min);
        EXPECT_DOUBLE_EQ(s.pos_to_value(s.max_pos()), r.max);
        EXPECT_EQ(s.get_pos(r.probe), r.want_probe_position);
        EXPECT_EQ(rule.position(r.probe), r.want_probe_position);
        // Every position's own value finds its position again.
        for (int p = 0; p <= s.max_pos(); ++p) EXPECT_EQ(s.get_pos(s.pos_to_value(p)), p);
    }
}

TEST(SliderInfo, DefaultRangesFollowTheParametersValue) {
    struct Case {
        const char* name;
        bool log;
        double value, min, max, step;
        int positions, position;
    };
    const Case cases[] = {
        {"linear, value 0", false, 0, -1, 1, 0.1, 20, 10},
        {"linear, value 5", false, 5, 0, 10, 1, 10, 5},
        {"linear, value -3: descending", false, -3, 0, -6, 0.1, 60, 30},
        {"logarithmic, value 0", true, 0, 0.1, 10, 1.1, 48, 0},
        {"logarithmic, value 2", true, 2, 0.2, 20, 1.1, 48, 24},
        {"logarithmic, value -4", true, -4, -0.4, -40, 1.1, 48, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliderInfo s(9, c.value);
        s.set_log(c.log, c.value);
        EXPECT_DOUBLE_EQ(s.get_min(), c.min);
        EXPECT_DOUBLE_EQ(s.get_max(), c.max);
        EXPECT_DOUBLE_EQ(s.get_inc(), c.step);
        EXPECT_EQ(s.max_pos(), c.positions);
        EXPECT_EQ(s.get_pos(c.value), c.position);
    }
}

TEST(SliderInfo, ChecksThrowTheDialogsMessages) {
    auto message = [](auto f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    const std::string log_limits =
        "For logarithmic sliders, the minimum and maximum limits must be distinct, non-zero, and the same sign.";
    const std::string linear_limits =
        "For linear sliders, the minimum and maximum limits must be different.";
    const std::string multiplier =
        "For logarithmic sliders, the multiplier must be greater than one.";
    const std::string increment = "For linear sliders, the increment must be greater than zero.";
    SliderInfo lin(1, 2), log(1, 2);
    log.set_log(true, 2);
    EXPECT_EQ(message([&] { log.set_range(-1, 1); }), log_limits);
    EXPECT_EQ(message([&] { log.set_range(0, 10); }), log_limits);
    EXPECT_EQ(message([&] { log.set_range(5, 5); }), log_limits);
    EXPECT_EQ(message([&] { lin.set_range(5, 5); }), linear_limits);
    EXPECT_EQ(message([&] { log.set_inc(1); }), multiplier);
    EXPECT_EQ(message([&] { log.set_inc(0.5); }), multiplier);
    EXPECT_EQ(message([&] { lin.set_inc(0); }), increment);
    EXPECT_EQ(message([&] { lin.set_inc(-1); }), increment);
    EXPECT_EQ(message([&] { lin.set_inc(NAN); }), increment);
    // A refused step leaves the slider as it was.
    EXPECT_DOUBLE_EQ(lin.get_inc(), 0.1);
    EXPECT_EQ(lin.max_pos(), 40);
}

TEST(SliderInfo, ZoomKeepsThePositionsAroundTheValue) {
    SliderInfo s(1, 5);  // 0..10 in steps of 1
    s.zoom_10x(5);
    EXPECT_DOUBLE_EQ(s.get_min(), 4.5);
    EXPECT_DOUBLE_EQ(s.get_max(), 5.5);
    EXPECT_DOUBLE_EQ(s.get_inc(), 0.1);
    EXPECT_EQ(s.max_pos(), 10);
    EXPECT_EQ(s.get_pos(5), 5);

    SliderInfo down(1, 5);
    down.set_range(10, 0);
    down.zoom_10x(2);
    EXPECT_DOUBLE_EQ(down.get_min(), 2.5);
    EXPECT_DOUBLE_EQ(down.get_max(), 1.5);
    EXPECT_EQ(down.max_pos(), 10);

    SliderInfo log(1, 1);
    log.set_log(true, 1);  // 0.1..10, multiplier 1.1
    log.zoom_10x(1);
    EXPECT_NEAR(log.get_min(), std::exp(-0.1 * std::log(10.0)), 1e-12);
    EXPECT_NEAR(log.get_max(), std::exp(0.1 * std::log(10.0)), 1e-12);
    EXPECT_EQ(log.max_pos(), 48);
}

TEST(SliderInfo, ALogarithmicZoomOnZeroCentresOnTheRange) {
    // ln 0 has no place on the slider: the zoom takes the middle of the limits.
    SliderInfo s(1, 1);
    s.set_log(true, 1);
    s.set_range(1, 100);
    s.zoom_10x(0);
    EXPECT_TRUE(std::isfinite(s.stored_low()) && std::isfinite(s.stored_high()));
    EXPECT_NEAR(s.get_min(), std::exp(std::log(10.0) - 0.1 * std::log(10.0)), 1e-9);
    EXPECT_NEAR(s.get_max(), std::exp(std::log(10.0) + 0.1 * std::log(10.0)), 1e-9);
    EXPECT_EQ(s.max_pos(), 48);
    EXPECT_EQ(s.get_pos(0), 0);
    // A value that is not finite zooms on the middle too.
    SliderInfo lin(1, 5);
    lin.zoom_10x(INFINITY);
    EXPECT_DOUBLE_EQ(lin.get_min(), 4.5);
    EXPECT_DOUBLE_EQ(lin.get_max(), 5.5);
}

}  // namespace
}  // namespace tolvane
