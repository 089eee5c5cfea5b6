// The windows a model document has in the program: the hosts the application gives each document
// it makes, and the document's windows as the classes of app/text and app/windows (the document
// knows them by their bases only).
#pragma once

#include "app/documents/document.h"
#include "app/text/text_windows.h"
#include "app/windows/datasets_window.h"
#include "app/windows/model_windows.h"
#include "app/windows/parameter_window.h"
#include "app/windows/sliders.h"

namespace tolvane::testing {

// The equations, notes, parameters, datasets and sliders windows as the program makes them, and
// the graph windows given (none by default).
inline DocumentHosts window_hosts(GraphHost* graphs = nullptr) {
    return {text_windows(), model_windows(), graphs};
}

inline EquationWindow* equations_window(const TolvaneDoc& d) {
    return dynamic_cast<EquationWindow*>(d.equations_window());
}
inline NotesWindow* notes_window(const TolvaneDoc& d) {
    return dynamic_cast<NotesWindow*>(d.notes_window());
}
inline ParameterWindow* parameter_window(const TolvaneDoc& d) {
    return dynamic_cast<ParameterWindow*>(d.parameter_window());
}
inline DatasetsWindow* datasets_window(const TolvaneDoc& d) {
    return dynamic_cast<DatasetsWindow*>(d.datasets_window());
}
inline SliderBar* sliders_window(const TolvaneDoc& d) {
    return dynamic_cast<SliderBar*>(d.sliders_window());
}

}  // namespace tolvane::testing
