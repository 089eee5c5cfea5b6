// A model from equation text run step by step with Euler steps of DT, for tests of built-ins that
// read TIME, DT or the run data.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/model.h"
#include "test_model.h"

namespace tolvane::test {

class stepper {
public:
    explicit stepper(const std::string& text, ModelClient* client = nullptr) {
        static NullModelClient none;
        std::istringstream in(text);
        m_ = std::make_unique<model>(in, client ? *client : none);
        // DT is known once the model has been initialised; the run data then carries it.
        m_->init_i();
        m_->get_rdata()->dt = *m_->isym(model::DT).value_ptr();
        init();
    }

    // Starts the run again: every value and state record from the start time.
    void init() {
        const int n = m_->init_i();
        k1_.assign(static_cast<size_t>(n) + 1, 0.0);
        m_->cflow_i(k1_.data());
    }

    // One accepted step of DT.
    void step() {
        const double h = m_->get_rdata()->dt;
        m_->step_i(h, k1_.data(), k1_.data());
    }

    double get(const std::string& name, int k = 0) const {
        const int i = m_->find(name);
        if (i < 0) throw xerr("test: no symbol " + name);
        return m_->isym(i).value_ptr()[k];
    }
    double time() const { return get("TIME"); }
    model& m() { return *m_; }

private:
    std::unique_ptr<model> m_;
    std::vector<double> k1_;
};

}  // namespace tolvane::test
