#include "engine/fnode_math.h"

#include <cmath>

#include "engine/numeric.h"

namespace tolvane {

double fnode_min::eval() {
    double v = args_[0]->eval();
    for (size_t i = 1; i < args_.size(); ++i) {
        double x = args_[i]->eval();
        if (std::isless(x, v)) v = x;
    }
    return v;
}

double fnode_max::eval() {
    double v = args_[0]->eval();
    for (size_t i = 1; i < args_.size(); ++i) {
        double x = args_[i]->eval();
        if (std::isgreater(x, v)) v = x;
    }
    return v;
}

double fnode_sum::eval() {
    double s = args_[0]->eval();
    for (size_t i = 1; i < args_.size(); ++i) s += args_[i]->eval();
    return s;
}

double fnode_mean::eval() {
    double s = args_[0]->eval();
    for (size_t i = 1; i < args_.size(); ++i) s += args_[i]->eval();
    return args_.size() == 1 ? s : s / static_cast<double>(args_.size());
}

double fnode_mod::fn(double x, double y) { return std::fmod(x, y); }

double fnode_pi::eval() { return _pi(); }

}  // namespace tolvane
