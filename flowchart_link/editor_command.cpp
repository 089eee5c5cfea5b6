/*
 * Builds the argument list that starts the flowchart editor. An override command line from the
 * environment wins when it splits into at least one word, with {app_port} and {editor_port} in
 * each word replaced by the decimal port numbers. Otherwise the list is java found on the PATH,
 * "-jar" and the jar path, after checking that the jar is a regular file; each failure throws
 * launch::LaunchError.
 */
#include "flowchart_link/editor_command.h"

#include <cstdlib>
#include <system_error>

#include "platform/launch/process.h"

namespace tolvane::flowchart {

namespace {

void replace_all(std::string& s, std::string_view from, const std::string& to) {
    // The search resumes after the inserted text, so a port number is never searched again for the
    // placeholder.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

}  // namespace

std::optional<std::string> EditorCommandOverride() {
    const char* value = std::getenv(kEditorCommandVariable);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> EditorCommand(const std::filesystem::path& jar, uint16_t appPort,
                                       uint16_t editorPort,
                                       const std::optional<std::string>& override) {
    if (override) {
        std::vector<std::string> words = launch::SplitCommandLine(*override);
        // An override that splits into no words falls back to the default java command.
        if (!words.empty()) {
            for (std::string& w : words) {
                replace_all(w, "{app_port}", std::to_string(appPort));
                replace_all(w, "{editor_port}", std::to_string(editorPort));
            }
            return words;
        }
    }
    std::error_code ec;
    if (jar.empty()) throw launch::LaunchError("the flowchart editor (vt.jar) is not installed");
    if (!std::filesystem::is_regular_file(jar, ec))
        throw launch::LaunchError("the flowchart editor \xD2" + jar.string() + "\xD3 is missing");
    const std::filesystem::path java = launch::FindOnPath("java");
    if (java.empty()) throw launch::LaunchError("java was not found on the PATH");
    return {java.string(), "-jar", jar.string()};
}

}  // namespace tolvane::flowchart
