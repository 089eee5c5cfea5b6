/*
 * Builds the shared "not found" error and makes both NullModelClient look-ups throw it, so neither
 * ever returns a dataset.
 */
#include "engine/dataset.h"

#include "engine/xerr.h"

namespace tolvane {

void dataset_not_found(const std::string& name) {
    throw xerr("dataset \"" + name + "\" not found");
}

RCPtr<XYDataset> NullModelClient::getDataset(const std::string& name) { dataset_not_found(name); }
RCPtr<XYZDataset> NullModelClient::getDataset2(const std::string& name) { dataset_not_found(name); }

}  // namespace tolvane
