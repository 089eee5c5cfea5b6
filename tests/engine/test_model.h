// Models built from equation text for engine tests.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "engine/dataset.h"
#include "engine/model.h"
#include "engine/xerr.h"

namespace tolvane::test {

// A model owner without datasets.
class no_datasets : public ModelClient {
public:
    RCPtr<XYDataset> getDataset(const std::string& name) override {
        throw xerr("no dataset " + name);
    }
    RCPtr<XYZDataset> getDataset2(const std::string& name) override {
        throw xerr("no dataset " + name);
    }
};

inline std::unique_ptr<model> build_model(const std::string& text) {
    static no_datasets client;
    std::istringstream in(text);
    return std::make_unique<model>(in, client);
}

// A model built from text and initialised.
inline std::unique_ptr<model> init_model(const std::string& text) {
    auto m = build_model(text);
    m->init_i();
    return m;
}

}  // namespace tolvane::test
