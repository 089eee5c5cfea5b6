// The settings records of a model document's tools: sliders, parameters to vary (curve fit,
// optimisation, boundary values), the fit, optimisation, boundary-value and sensitivity settings.
// Plain copyable values; the tools and their dialogs edit them, the document keeps them and the
// model-state string stores them by name.
//
// Records name parameters and variables by symbol index and datasets by id, never by pointers into
// the document's parameter list: a compile rebuilds that list, and the saved state carries the
// records across by name.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace tolvane {

// The tolerance of a fit, optimisation or boundary-value solve until the user sets one.
inline constexpr double kDefaultTolerance = 0.001;

// One slider over a parameter. A linear slider moves in equal steps between its limits; a
// logarithmic one in equal ratios between two limits of the same sign, kept as ln|limit| with the
// step as ln(multiplier). The step is negative when the first limit is above the second.
//
// Invariant: low != high; a logarithmic slider's multiplier is above 1, a linear one's step is not
// 0. The setters throw std::runtime_error with the message the dialog shows.
class SliderInfo {
public:
    // More positions than any slider control can show usefully; a finer step is coarsened to it.
    static constexpr int kMaxPositions = 1000000;

    SliderInfo() = default;
    // A linear slider over parameter `parm` (symbol index) with the default range for its current
    // value.
    SliderInfo(int parm, double current);
    // A record as stored (limits and step as kept inside); std::runtime_error when it breaks the
    // invariant or holds a value that is not finite, or a logarithmic limit that is 0 or infinite.
    static SliderInfo from_stored(int parm, double low, double high, double increment, bool log,
                                  bool negative);

    int get_parm() const { return parm_; }
    bool get_log() const { return log_; }
    bool get_negative() const { return negative_; }
    // The values as kept (ln|limit| and ln(multiplier) for a logarithmic slider).
    double stored_low() const { return low_; }
    double stored_high() const { return high_; }
    double stored_increment() const { return inc_; }

    // Sets the kind and the default range for the parameter's current value v: linear -1..1 when
    // v = 0, else 0..2v; logarithmic 0.1w..10w with w = v, or 1 when v = 0.
    void set_log(bool log, double current);
    // New limits, then the default step: multiplier 1.1, or 10^(floor(log10|b - a|) - 1).
    void set_range(double a, double b);
    // The step (linear) or the multiplier (logarithmic).
    void set_inc(double x);

    double get_min() const;
    double get_max() const;
    // The step, or the multiplier of a logarithmic slider.
    double get_inc() const;

    // The last position: round((high - low) / step), ties to even, from 1 to kMaxPositions.
    int max_pos() const;
    // The position of a parameter value (rounded, kept within 0 .. max_pos()).
    int get_pos(double value) const;
    double pos_to_value(int p) const;
    // Narrows the range tenfold around the current value (around the middle of the range when the
    // value has no place on the slider: 0 on a logarithmic one), keeping the number of positions.
    void zoom_10x(double current);

    friend bool operator==(const SliderInfo&, const SliderInfo&) = default;

private:
    int parm_ = -1;
    double low_ = 0, high_ = 0, inc_ = 0;
    bool log_ = false;
    bool negative_ = false;
};

// One parameter that a fit, an optimisation or a boundary-value solve varies, with its range and
// two starting values. Invariant: min <= max and both guesses lie in [min, max].
class OptParm {
public:
    class BadRange : public std::exception {
    public:
        const char* what() const noexcept override {
            return "Minimum must be less than or equal to maximum";
        }
    };
    class BadGuess : public std::exception {
    public:
        explicit BadGuess(int which) : which(which) {}
        const char* what() const noexcept override {
            return "Guess must be between minimum and maximum";
        }
        int which;  // 1 for guess1, 2 for guess2
    };

    OptParm() = default;
    // Guesses at the limits; throws BadRange.
    OptParm(int parm, double min, double max);
    // Throws as set does.
    OptParm(int parm, double min, double max, double guess1, double guess2);

    // Guesses follow the range. The values are stored before the check.
    void set(double min, double max);
    // Checks min <= max (BadRange), then guess1 (BadGuess 1), then guess2 (BadGuess 2); the values
    // are stored before the checks.
    void set(double min, double max, double guess1, double guess2);

    int get_parm() const { return parm_; }
    double get_min() const { return min_; }
    double get_max() const { return max_; }
    double get_guess1() const { return guess1_; }
    double get_guess2() const { return guess2_; }

    friend bool operator==(const OptParm&, const OptParm&) = default;

private:
    int parm_ = -1;
    double min_ = 0, max_ = 0, guess1_ = 0, guess2_ = 0;
};

// The curve fit: the parameters to vary and what to fit, either one variable against one dataset
// or a list of (variable, dataset, weight) pairs.
struct CurveFitInfo {
    struct FitSpec {
        int var = -1;      // symbol index of a scalar variable
        int dataset = -1;  // dataset id
        float weight = 1;
        friend bool operator==(const FitSpec&, const FitSpec&) = default;
    };
    std::vector<OptParm> parms;
    std::vector<FitSpec> fits;
    bool multiple = false;  // fit the pairs, not the single variable
    int fitvar = -1;        // the single variable, -1 for none
    int fitds = -1;         // the single dataset, -1 for none
    double tolerance = kDefaultTolerance;
    friend bool operator==(const CurveFitInfo&, const CurveFitInfo&) = default;
};

// The optimisation: the parameters to vary and the objective to minimise (an expression of the
// model's symbols, evaluated at the end of a run).
struct OptimizeInfo {
    std::vector<OptParm> parms;
    std::string objective;
    double tolerance = kDefaultTolerance;
    friend bool operator==(const OptimizeInfo&, const OptimizeInfo&) = default;
};

// The boundary-value problem: variables that must take target values at given times, and the
// parameters to solve for.
struct BVPInfo {
    struct Cond {
        int var = -1;  // symbol index of a scalar variable
        double x = 0;  // the time
        double target = 0;
        friend bool operator==(const Cond&, const Cond&) = default;
    };
    std::vector<Cond> conds;
    std::vector<OptParm> parms;
    double tolerance = kDefaultTolerance;
    friend bool operator==(const BVPInfo&, const BVPInfo&) = default;
};

// The parameters of sensitivity runs (symbol indexes), in the order chosen.
struct SensitivityInfo {
    std::vector<int> parms;
    friend bool operator==(const SensitivityInfo&, const SensitivityInfo&) = default;
};

}  // namespace tolvane
