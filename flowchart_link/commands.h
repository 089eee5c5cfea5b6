// The lines the application sends to the flowchart editor, as exact bytes. Each is the command word
// and its arguments separated by one blank and ended by one line feed, except the three requests
// that the editor takes without a line end (they reach it joined to whatever is sent next).
// Texts (titles, paths) have CR and LF replaced by blanks and end at a zero byte, so that they
// cannot start a line of their own. A title that would make its line longer than kMaxOutgoingLine
// is cut, and the line still ends with its line feed; a path is never cut (it would name another
// file): its command throws PathTooLong instead.
#pragma once

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvane::flowchart {

// The longest line sent, its line feed included: the editor reads lines of up to 1,023 bytes.
constexpr std::size_t kMaxOutgoingLine = 1023;

// A path too long for its command's line; what() says how long it is and how long it may be.
class PathTooLong : public std::length_error {
public:
    using std::length_error::length_error;
};

// The flowchart editor's options from the preferences, sent as they are stored.
struct FlowchartPrefs {
    int option = 1;                                               // preferences tag 16: 0, 1 or 2
    int gridSize = 30;                                            // tag 17
    int distance = 10;                                            // tag 18
    std::array<bool, 5> flags = {false, true, true, true, true};  // tags 19, 20, 21, 22 and 25
};

namespace outgoing {
// "CreateFlowchart n", then "SetFlowchartTitle n title": two lines.
std::string CreateFlowchart(int n, std::string_view title);
std::string SetFlowchartTitle(int n, std::string_view title);
std::string ShowFlowchart(int n);
std::string CloseFlowchart(int n);
// The word ends in a blank, so two blanks stand before n.
std::string CheckEquations(int n);
std::string GetModelData(int n);
// These two and SetModelData throw PathTooLong for a path that does not fit.
std::string SetIconDirectory(std::string_view editorPath);
std::string SetTmpFilePath(std::string_view editorPath);
std::string HideVtServer();
// The three without a line end.
std::string ShutdownVisualTolvane();
std::string GetVtVersion();
std::string GetJavaVersion();
std::string SetModelData(int n, std::string_view editorPath);
std::string SelectIcon(int n, int offset);
std::string OpenIcon(int n, int offset);
std::string SetPreferences(const FlowchartPrefs& prefs);
}  // namespace outgoing

// A folder or file as the editor names it: the absolute path with '/' separators, always ending
// in '/' (file paths too; the editor drops the last one).
std::string EditorPath(const std::filesystem::path& p);

// A ':' path (volume name first) in the editor's form: the volume name dropped, '/' before
// and after every remaining component. Rewrites the argument to ":" + the rest + ":".
// "Disk:a:b" gives "/a/b/"; a bare volume "Disk:" gives "/".
std::string MacToJavaPath(std::string& path);

}  // namespace tolvane::flowchart
