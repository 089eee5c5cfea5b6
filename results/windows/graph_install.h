// Puts the graph windows and the run commands in place: their window and dialog layouts, alerts
// and message texts, and the entry points through which the model document reaches them. The
// program calls install_graph_windows once at start-up, before any document is made; tests do
// the same.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/commander.h"

namespace tolvane {

class TolvaneDoc;

// Alerts after a run that ended with a floating-point exception.
constexpr int16_t kAlertHalveDT = 164;        // Halve DT (900), Cancel (901)
constexpr int16_t kAlertFloatingPoint = 165;  // OK (900)
constexpr int16_t kAlertTolerance = 171;      // Divide TOLERANCE by 10 (900), Cancel (901)

namespace graph_text {
extern const std::string floating_point;
extern const std::string retry_dt;
extern const std::string retry_tolerance;
}  // namespace graph_text

void install_graph_windows();

// The document commands that belong to the graphs (Run, New Graph, Stack, Tile): true when c was
// one of them.
bool obey_graph_command(TolvaneDoc& d, ui::CommandT c, void* param);
// The document commands of the tools that run the model several times (batch runs, repeat batch,
// parameter plot, sensitivity, check DT): true when c was one of them.
bool obey_batch_command(TolvaneDoc& d, ui::CommandT c, void* param);

}  // namespace tolvane
