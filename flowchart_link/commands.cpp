#include "flowchart_link/commands.h"

#include "flowchart_link/string_tokenizer.h"

namespace tolvane::flowchart {

namespace {

// A text argument made safe to stand inside one line: it ends at a zero byte, as C text does, and
// CR and LF become blanks.
std::string one_line(std::string_view text) {
    std::string out(text.substr(0, text.find('\0')));
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Joins the fields with single blanks and ends the line with a line feed. For lines whose fields
// are bounded (words and numbers), which always fit.
template <typename... Fields>
std::string line(const Fields&... fields) {
    std::string out;
    bool first = true;
    ((out += (first ? "" : " "), out += fields, first = false), ...);
    out += '\n';
    return out;
}

// A line that ends with a title: the title is cut so that the line fits kMaxOutgoingLine.
std::string title_line(std::string head, std::string_view title) {
    std::string out = std::move(head) + " " + one_line(title);
    if (out.size() > kMaxOutgoingLine - 1) out.resize(kMaxOutgoingLine - 1);
    return out + '\n';
}

// A line that ends with a path: refused when it does not fit, since a cut path names another file.
std::string path_line(std::string head, std::string_view path) {
    const std::string p = one_line(path);
    const std::size_t room = kMaxOutgoingLine - 1 - head.size() - 1;
    if (p.size() > room)
        throw PathTooLong("the path is " + std::to_string(p.size()) +
                          " bytes long, and the flowchart editor takes at most " +
                          std::to_string(room) + " here");
    return std::move(head) + " " + p + '\n';
}

std::string num(int n) { return std::to_string(n); }

constexpr std::string_view kSetFlowchartTitle = "SetFlowchartTitle";

}  // namespace

namespace outgoing {

std::string CreateFlowchart(int n, std::string_view title) {
    return line("CreateFlowchart", num(n)) + SetFlowchartTitle(n, title);
}
std::string SetFlowchartTitle(int n, std::string_view title) {
    return title_line(std::string(kSetFlowchartTitle) + " " + num(n), title);
}
std::string ShowFlowchart(int n) { return line("ShowFlowchart", num(n)); }
std::string CloseFlowchart(int n) { return line("CloseFlowchart", num(n)); }
std::string CheckEquations(int n) { return line("CheckEquations ", num(n)); }
std::string GetModelData(int n) { return line("GetModelData", num(n)); }
std::string SetIconDirectory(std::string_view editorPath) {
    return path_line("SetIconDirectory", editorPath);
}
std::string SetTmpFilePath(std::string_view editorPath) {
    return path_line("SetTmpFilePath", editorPath);
}
std::string HideVtServer() { return "HideVtServer\n"; }
std::string ShutdownVisualTolvane() { return "ShutdownVisualTolvane"; }
std::string GetVtVersion() { return "GetVtVersion"; }
std::string GetJavaVersion() { return "GetJavaVersion"; }
std::string SetModelData(int n, std::string_view editorPath) {
    return path_line("SetModelData " + num(n), editorPath);
}
std::string SelectIcon(int n, int offset) { return line("SelectIcon", num(n), num(offset)); }
std::string OpenIcon(int n, int offset) { return line("OpenIcon", num(n), num(offset)); }
std::string SetPreferences(const FlowchartPrefs& p) {
    auto b = [](bool f) { return std::string(f ? "1" : "0"); };
    return line("SetPreferences", num(p.option), num(p.gridSize), num(p.distance), b(p.flags[0]),
                b(p.flags[1]), b(p.flags[2]), b(p.flags[3]), b(p.flags[4]));
}

}  // namespace outgoing

std::string EditorPath(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    if (ec) abs = p;
    std::string s = abs.lexically_normal().generic_string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string MacToJavaPath(std::string& path) {
    StringTokenizer volume(path, ":");
    volume.nextToken();
    path = ":" + volume.remainingString() + ":";
    StringTokenizer parts(path, ":");
    std::string out = "/";
    while (parts.hasMoreTokens()) out += parts.nextToken() + "/";
    return out;
}

}  // namespace tolvane::flowchart
