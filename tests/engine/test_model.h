// Models built from equation text for engine tests.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset.h"
#include "engine/model.h"
#include "engine/xerr.h"

namespace tolvane::test {

// A curve of (x, y) points.
class points : public XYDataset {
public:
    points(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {}
    int getN() const override { return static_cast<int>(x_.size()); }
    double getX(int i) const override { return x_[static_cast<size_t>(i)]; }
    double getY(int i) const override { return y_[static_cast<size_t>(i)]; }

private:
    std::vector<double> x_, y_;
};

// A grid of m rows and n columns, row by row.
class cells : public XYZDataset {
public:
    cells(int m, int n, std::vector<double> z) : m_(m), n_(n), z_(std::move(z)) {}
    int getM() const override { return m_; }
    int getN() const override { return n_; }
    double getZ(int r, int c) const override { return z_[static_cast<size_t>(r * n_ + c)]; }

private:
    int m_, n_;
    std::vector<double> z_;
};

// A model built from text, without datasets.
inline std::unique_ptr<model> build_model(const std::string& text) {
    static NullModelClient client;
    std::istringstream in(text);
    return std::make_unique<model>(in, client);
}

// A model built from text and initialised.
inline std::unique_ptr<model> init_model(const std::string& text) {
    auto m = build_model(text);
    m->init_i();
    return m;
}

// Stores every symbol past the system ones in the run's results, or those of them for which
// which is true (&symbol::is_resv: the reservoirs).
inline void store_results(model& m, bool (symbol::*which)() const = nullptr) {
    for (int i = model::nsys; i < m.nsym(); ++i)
        if (!which || (m.isym(i).*which)()) m.isym(i).set_result();
}

// The results of a run, word for word, row after row.
inline std::vector<result_t> flat_results(const matrix<result_t>& results) {
    std::vector<result_t> words;
    for (int r = 0; r < results.nrows(); ++r)
        words.insert(words.end(), results[r], results[r] + results.ncols());
    return words;
}

}  // namespace tolvane::test
