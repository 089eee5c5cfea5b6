// Puts the graph windows and the run commands in place: their window and dialog layouts, alerts
// and format lists, and the graph host through which model documents reach them. The program
// calls install_graph_windows once at start-up and gives the host to the application, which gives
// it to every document it makes; tests do the same.
#pragma once

#include "app/documents/graph_host.h"

namespace tolvane {

GraphHost& install_graph_windows();

}  // namespace tolvane
