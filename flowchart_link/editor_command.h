// The command line that starts the flowchart editor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::flowchart {

// The environment variable that replaces the whole command.
constexpr const char* kEditorCommandVariable = "TOLVANE_FLOWCHART_EDITOR";

// The variable's value, when it is set.
std::optional<std::string> EditorCommandOverride();

// The words of the editor's command. When `override` is set and not blank it is the whole command,
// split into words as a shell splits plain words (nothing is expanded), with "{app_port}" and
// "{editor_port}" in any word replaced by the port the application listens on and the port the
// editor is to listen on. Otherwise the editor's jar is run with the `java` found on the PATH.
// Throws launch::LaunchError with the reason when the jar (an empty path: not installed) or java
// is missing.
std::vector<std::string> EditorCommand(const std::filesystem::path& jar, uint16_t appPort,
                                       uint16_t editorPort,
                                       const std::optional<std::string>& override);

}  // namespace tolvane::flowchart
