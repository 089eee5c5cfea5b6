// The windows of a model document that stand on this floor, as the document asks for them: its
// parameters, datasets and sliders windows, the slider definition dialog and the dataset import
// and rename dialogs.
#pragma once

#include "app/documents/document_windows.h"

namespace tolvane {

ModelWindowHost& model_windows();

}  // namespace tolvane
