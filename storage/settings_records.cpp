/*
 * Implements the slider and parameter-range records. A SliderInfo keeps its limits and step in an
 * internal form, values for a linear slider and ln|limit| with ln(multiplier) for a logarithmic
 * one. set_log picks a default range, set_range validates it and calls set_inc, and set_inc fixes
 * the step's sign from the limits' order. Positions map linearly over that internal form, so a
 * logarithmic slider moves in equal ratios. OptParm::set stores the range and guesses first and
 * then checks them.
 */
#include "storage/settings_records.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tolvane {

namespace {

const char* const err_log_limits =
    "For logarithmic sliders, the minimum and maximum limits must be distinct, non-zero, and the same sign.";
const char* const err_linear_limits =
    "For linear sliders, the minimum and maximum limits must be different.";
const char* const err_log_multiplier =
    "For logarithmic sliders, the multiplier must be greater than one.";
const char* const err_linear_increment =
    "For linear sliders, the increment must be greater than zero.";

}  // namespace

SliderInfo::SliderInfo(int parm, double current) : parm_(parm) { set_log(false, current); }

SliderInfo SliderInfo::from_stored(int parm, double low, double high, double increment, bool log,
                                   bool negative) {
    SliderInfo s;
    s.parm_ = parm;
    s.low_ = low;
    s.high_ = high;
    s.inc_ = increment;
    s.log_ = log;
    // negative_ only makes sense for a logarithmic slider, so it is dropped for a linear one.
    s.negative_ = log && negative;
    auto bad = [] { throw std::runtime_error("slider record out of range"); };
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(increment) || low == high)
        bad();
    // The step runs from the first limit towards the second.
    if (increment == 0 || (increment < 0) != (low > high)) bad();
    // The exp calls fail when a stored logarithm overflows or underflows, for example exp(800) is
    // infinite and exp(-800) is 0.
    if (log) {
        // Limits that are neither 0 nor infinite, and a multiplier above 1.
        for (double e : {std::exp(low), std::exp(high)})
            if (!(e > 0) || !std::isfinite(e)) bad();
        // A tiny stored step fails here too, because exp(1e-20) rounds to exactly 1.
        if (!(std::exp(std::fabs(increment)) > 1)) bad();
    }
    return s;
}

void SliderInfo::set_log(bool log, double v) {
    log_ = log;
    if (!log)
        v == 0 ? set_range(-1, 1) : set_range(0, 2 * v);
    else {
        // Example: v = -3 gives w = -3, so set_range(-0.3, -30) builds a negative logarithmic
        // slider.
        const double w = v == 0 ? 1 : v;
        set_range(0.1 * w, 10 * w);
    }
}

void SliderInfo::set_range(double a, double b) {
    // The logarithmic check throws before any field changes.
    if (log_) {
        if (a == b || !((a > 0 && b > 0) || (a < 0 && b < 0)))
            throw std::runtime_error(err_log_limits);
        low_ = std::log(std::fabs(a));
        high_ = std::log(std::fabs(b));
        negative_ = a < 0;
        // set_inc reads low_ and high_ to choose the step's sign, so it must run after they are
        // set.
        set_inc(1.1);
    } else {
        if (a == b) throw std::runtime_error(err_linear_limits);
        low_ = a;
        high_ = b;
        negative_ = false;
        // Example: a = 0 and b = 6 give 10^(floor(0.778) - 1), a step of 0.1.
        set_inc(std::pow(10.0, std::floor(std::log10(std::fabs(b - a))) - 1));
    }
}

void SliderInfo::set_inc(double x) {
    if (log_) {
        if (!(x > 1)) throw std::runtime_error(err_log_multiplier);
        inc_ = std::log(x);
    } else {
        if (!(x > 0)) throw std::runtime_error(err_linear_increment);
        inc_ = x;
    }
    // Example: with low_ = 10, high_ = 0 and x = 0.5, inc_ becomes -0.5, so (high_ - low_) / inc_
    // stays positive.
    if (low_ > high_) inc_ = -inc_;
}

double SliderInfo::get_min() const {
    if (!log_) return low_;
    const double v = std::exp(low_);
    // Example: low_ = ln 0.3 with negative_ set gives -0.3.
    return negative_ ? -v : v;
}

double SliderInfo::get_max() const {
    if (!log_) return high_;
    const double v = std::exp(high_);
    return negative_ ? -v : v;
}

double SliderInfo::get_inc() const { return log_ ? std::exp(std::fabs(inc_)) : std::fabs(inc_); }

int SliderInfo::max_pos() const {
    // Example: 0..6 with step 0.1 gives 60 positions.
    const double n = std::nearbyint((high_ - low_) / inc_);
    if (!(n >= 1)) return 1;  // NaN included
    return n > kMaxPositions ? kMaxPositions : static_cast<int>(n);
}

int SliderInfo::get_pos(double value) const {
    // A logarithmic slider places the magnitude, so -3 and 3 land on the same position.
    const double u = log_ ? std::log(std::fabs(value)) : value;
    const int n = max_pos();
    // Example: on 0..6 with n = 60, the value 1.5 gives position 15. Values beyond either limit
    // clamp to 0 or n.
    const double p = std::nearbyint((u - low_) / (high_ - low_) * n);
    if (!(p >= 0)) return 0;
    return p > n ? n : static_cast<int>(p);
}

double SliderInfo::pos_to_value(int p) const {
    const int n = max_pos();
    // This is a weighted mean, so p = 0 gives low_ and p = n gives high_. Example: p = 15 on 0..6
    // with n = 60 gives 1.5.
    const double v = (p * high_ + low_ * (n - p)) / n;
    if (!log_) return v;
    const double e = std::exp(v);
    return negative_ ? -e : e;
}

void SliderInfo::zoom_10x(double current) {
    double c = log_ ? std::log(std::fabs(current)) : current;
    // A value with no place on the slider (0 on a logarithmic one, or not finite) zooms on the
    // middle of the range.
    if (!std::isfinite(c)) c = (low_ + high_) / 2;
    // A half-width of 5% of the span makes the new span a tenth of the old one. Example: 0..6
    // around 3 becomes 2.7..3.3.
    const double h = (high_ - low_) * 0.05;
    low_ = c - h;
    high_ = c + h;
    // Scaling the step by the same tenth keeps max_pos unchanged.
    inc_ *= 0.1;
}

OptParm::OptParm(int parm, double min, double max) : parm_(parm) { set(min, max); }

OptParm::OptParm(int parm, double min, double max, double guess1, double guess2) : parm_(parm) {
    set(min, max, guess1, guess2);
}

void OptParm::set(double min, double max) { set(min, max, min, max); }

void OptParm::set(double min, double max, double guess1, double guess2) {
    min_ = min;
    max_ = max;
    guess1_ = guess1;
    guess2_ = guess2;
    // A NaN fails every comparison, so a NaN limit throws BadRange and a NaN guess throws
    // BadGuess.
    if (!(min <= max)) throw BadRange();
    if (!(min <= guess1 && guess1 <= max)) throw BadGuess(1);
    if (!(min <= guess2 && guess2 <= max)) throw BadGuess(2);
}

}  // namespace tolvane
