/*
 * Helpers of the graph and table windows that use no window state: they build titles, quote table
 * fields and map axis values to pixels and back.
 */
#include "results/graph_logic.h"

#include <algorithm>
#include <cmath>

#include "engine/numeric.h"

namespace tolvane {

namespace {

constexpr char ellipsis = '\xC9';
constexpr size_t title_limit = 61;  // a name that passes this length is cut
constexpr size_t title_cut = 63;    // ... to end the text before the ellipsis here

}  // namespace

std::string run_numbers_text(const std::vector<int>& irun) {
    if (irun.empty()) return {};
    if (irun.size() == 1) return "Run " + std::to_string(irun[0]);
    // E.g. {3, 4, 5} gives Runs 3-5 and {3, 5} gives Runs 3,5. {5, 4} is not consecutive, so it
    // gives Runs 5,4.
    bool consecutive = true;
    for (size_t i = 1; i < irun.size(); ++i)
        if (irun[i] != irun[i - 1] + 1) consecutive = false;
    std::string s = "Runs " + std::to_string(irun.front());
    if (consecutive)
        s += '-';
    else if (irun.size() == 2)
        s += ',';
    else
        s += ellipsis;
    return s + std::to_string(irun.back());
}

void append_cut_names(std::string& title, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string sep = i > 0 ? ", " : "";
        if (title.size() + sep.size() + names[i].size() > title_limit) {
            title += sep;
            // E.g. a 55-character title and a 10-character name: 55 + 2 + 10 passes 61, so after
            // the separator 6 characters fit before the ellipsis. room is 0 once the title has
            // reached 63.
            const size_t room = title.size() < title_cut ? title_cut - title.size() : 0;
            title += names[i].substr(0, room);
            title += ellipsis;
            return;
        }
        title += sep;
        title += names[i];
    }
}

std::string table_field(const std::string& name, char separator) {
    if (separator != ',' || name.find_first_of(",\"\r\n") == std::string::npos) return name;
    std::string s = "\"";
    for (char c : name) {
        // Each quote is doubled, so a"b becomes "a""b".
        if (c == '"') s += '"';
        s += c;
    }
    return s + '"';
}

double AxisMapping::value(double p) const {
    const double a = log ? std::log(min) : min, b = log ? std::log(max) : max;
    // A zero pixel span gives min. E.g. a log axis from 1 to 100 over pixels 0 to 100 puts 10 at
    // pixel 50.
    const double v = p_max == p_min ? a : a + (b - a) * (p - p_min) / (p_max - p_min);
    return log ? std::exp(v) : v;
}

double AxisMapping::pixel(double v) const {
    // The negated test also catches NaN.
    if (log && !(v > 0)) return std::nan("");
    const double a = log ? std::log(min) : min, b = log ? std::log(max) : max;
    const double x = log ? std::log(v) : v;
    if (!(b != a)) return std::nan("");
    return p_min + (x - a) * (p_max - p_min) / (b - a);
}

bool magnify_limits(const AxisMapping& axis, int p1, int p2, double& new_min, double& new_max) {
    new_min = axis.value(p1);
    new_max = axis.value(p2);
    return new_max > new_min;
}

int progress_value(double scale, int runs_done, double progress) {
    // E.g. 4 runs give scale 250, and 1 run done plus half of the next gives 375.
    return round_int(scale * (runs_done + progress));
}

}  // namespace tolvane
