/*
 * Classifies each line from the editor by substring search over kRows, then collects it into an
 * equation push or acts on the link, the application or the document the line names. The push
 * state (accumMode_, pushSource_, pushDoc_, overflow_, accumedStr_) is shared by HandleLine,
 * MustWait and accumulate. IsReplyOutOfTurn repeats the same push openings and closings on a
 * PushState the caller keeps, touching no member. Every entry point first trims its line with
 * as_text, so all of them judge the same text.
 */
#include "flowchart_link/dispatcher.h"

#include <climits>
#include <iterator>

#include "flowchart_link/string_tokenizer.h"

namespace tolvane::flowchart {

namespace {

// Delimiters handed to StringTokenizer when the greeting and the Java version reply are split in
// dispatch.
constexpr std::string_view kGreetingDelimiter = "HelloFromVisualTolvane -1";
constexpr std::string_view kJavaVersionDelimiter = "GetJavaVersion ";
constexpr std::string_view kNegativeOneDelimiter = "-1 ";

bool contains(std::string_view line, std::string_view word) {
    return line.find(word) != std::string_view::npos;
}

// ASCII digits only, independent of locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What a row acts on: the link alone, the document its line names, or the application.
enum class Target { Link, Document, Application };

// One table row: its enum value, its search word, and a target that decides whether HandleLine
// must find a document first and which hold MustWait checks.
struct RowEntry {
    Row row;
    std::string_view word;  // searched for anywhere in the line
    Target target;
};

// The rows in search order: the first whose word the line holds decides.
constexpr RowEntry kRows[] = {
    {Row::GetModelData, "GetModelData", Target::Link},
    {Row::UpdateMenus, "UpdateMenus", Target::Link},
    {Row::ShutdownVisualTolvane, "ShutdownVisualTolvane", Target::Link},
    {Row::HelloFromVisualTolvane, "HelloFromVisualTolvane", Target::Link},
    {Row::GetJavaVersion, "GetJavaVersion", Target::Link},
    {Row::FlowchartModified, "FlowchartModified", Target::Link},
    {Row::InvalidIcon, "InvalidIcon", Target::Document},
    {Row::Run, "Run", Target::Document},
    {Row::ShowCTolvane, "ShowCTolvane", Target::Document},
    {Row::ShowModel, "ShowModel", Target::Document},
    {Row::SaveModelData, "SaveModelData", Target::Document},
    {Row::DisplayAboutBox, "DisplayAboutBox", Target::Application},
    {Row::DisplayEquationHelp, "DisplayEquationHelp", Target::Application},
    {Row::NewFlowchart, "NewFlowchart", Target::Application},
    {Row::DiscardFlowchart, "DiscardFlowchart", Target::Document},
    {Row::CreateModel, "CreateModel", Target::Application},
    {Row::OpenModel, "OpenModel", Target::Document},
    {Row::CloseModel, "CloseModel", Target::Document},
    {Row::SaveModelAs, "SaveModelAs", Target::Document},
    {Row::SaveModel, "SaveModel", Target::Document},
    {Row::CheckEquations, "CheckEquations ", Target::Link},
    {Row::SelectEquations, "SelectEquations", Target::Document},
};

// Every row but None once, entry i holding row i + 1, so that a row finds its entry by number.
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (static_cast<std::size_t>(kRows[i].row) != i + 1) return false;
    return true;
}
// Together these checks fail the build unless kRows has exactly one entry per non-None row, in
// enum order, so a new Row needs its entry at the matching place.
static_assert(std::size(kRows) == static_cast<std::size_t>(Row::SelectEquations));
static_assert(rows_in_order());

// The entry of a row; null for None.
const RowEntry* entry_of(Row r) {
    // Row::None (0) and values past the table give null.
    const auto i = static_cast<std::size_t>(r);
    return i >= 1 && i <= std::size(kRows) ? &kRows[i - 1] : nullptr;
}

Target target_of(Row r) {
    const RowEntry* e = entry_of(r);
    // None counts as Link, so an unknown line never waits and needs no document.
    return e != nullptr ? e->target : Target::Link;
}

// A line as the dispatcher reads it: up to its first zero byte, and within the line buffer.
std::string_view as_text(std::string_view line) {
    // Cuts at the first zero byte, then at 99,999 bytes (kAccumedStringBufferSize - 1).
    line = line.substr(0, line.find('\0'));
    return line.substr(0, kAccumedStringBufferSize - 1);
}

}  // namespace

Row ClassifyLine(std::string_view line) {
    line = as_text(line);
    // Order matters because words overlap: "SaveModelAs 3" stops at SaveModelAs before SaveModel
    // is tried, and "SaveModel 3" lacks "SaveModelData" and "SaveModelAs", so it reaches
    // SaveModel.
    for (const RowEntry& e : kRows)
        if (contains(line, e.word)) return e.row;
    return Row::None;
}

std::string_view RowWord(Row row) {
    const RowEntry* e = entry_of(row);
    return e != nullptr ? e->word : std::string_view();
}

// Skips everything up to the first digit and ignores signs: "OpenModel 12 x" gives 12,
// "SelectEquations 3 10 4" gives 3, "x -1" gives 1, and a line with no digits gives -1.
int DocNumberFromResponse(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && !is_digit(line[i])) ++i;
    if (i == line.size()) return -1;
    long long n = 0;
    for (; i < line.size() && is_digit(line[i]); ++i) {
        n = n * 10 + (line[i] - '0');
        // Checked after each digit, so n is at most INT_MAX before the next multiply and stays
        // well inside long long; "99999999999" gives -1.
        if (n > INT_MAX) return -1;
    }
    return static_cast<int>(n);
}

int LeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        n = n * 10 + (text[i] - '0');
        // Clamping at INT_MAX + 1 lets "-2147483648" reach INT_MIN exactly while longer runs
        // cannot overflow; "+12abc" gives 12, "abc" gives 0, "-99999999999" gives INT_MIN.
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return n > INT_MAX ? INT_MIN : -static_cast<int>(n);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

bool Dispatcher::IsReplyOutOfTurn(std::string_view line, uint32_t source, PushState& push) {
    line = as_text(line);
    // Inside a push of this connection no line is a reply; only the end marker changes the state,
    // by closing the push.
    if (push.collecting && source == push.source) {
        if (contains(line, kEndOfEquations)) push.collecting = false;
        return false;
    }
    const Row r = ClassifyLine(line);
    // A FlowchartModified line opens a push on its connection, replacing any other, as dispatch
    // does.
    if (r == Row::FlowchartModified) push = {true, source};
    return r == Row::GetModelData || r == Row::HelloFromVisualTolvane || r == Row::GetJavaVersion;
}

bool Dispatcher::MustWait(std::string_view line, uint32_t source) {
    line = as_text(line);
    // During a push only the end-marker line acts on the host, so only it can wait: when the push
    // did not overflow and its document exists and is held.
    if (collecting() && source == pushSource_) {
        return contains(line, kEndOfEquations) && !overflow_ && pushDoc_ >= 0 &&
               host_.HasDocument(pushDoc_) && host_.IsHeld(pushDoc_);
    }
    const Row r = ClassifyLine(line);
    switch (target_of(r)) {
    case Target::Document: {
        // A line naming no known document does not wait; HandleLine then drops it.
        const int n = host_.FindDocumentFromResponseString(line);
        return n >= 0 && host_.IsHeld(n);
    }
    case Target::Application: return host_.IsApplicationHeld();
    case Target::Link: return false;
    }
    return false;
}

int Dispatcher::look_up(std::string_view line) {
    // dispatch reads this stored number as doc for the Document rows.
    pTolDoc_ = host_.FindDocumentFromResponseString(line);
    return pTolDoc_;
}

void Dispatcher::accumulate(std::string_view line) {
    if (contains(line, kEndOfEquations)) {
        std::string text;
        // Swapping takes the text and empties the buffer, and the mode and overflow flag are reset
        // before any host call, so an exception from the host leaves the push already closed.
        text.swap(accumedStr_);
        const bool dropped = overflow_;
        accumMode_ = 0;
        overflow_ = false;
        // A push for a document that closed meanwhile, or one that outgrew the buffer, is dropped.
        if (dropped) {
            host_.ReportError(
                "The equations sent by the flowchart editor are too long and have not been taken.");
        } else if (pushDoc_ >= 0 && host_.HasDocument(pushDoc_)) {
            host_.SetEquations(pushDoc_, text);
        }
        return;
    }
    // After an overflow, the rest of the push's lines are dropped until the end marker.
    if (overflow_) return;
    // A push stays below kAccumedStringBufferSize bytes, this line included; one that would not
    // is dropped at its end marker.
    if (accumedStr_.size() + line.size() >= kAccumedStringBufferSize) {
        overflow_ = true;
        accumedStr_.clear();
        return;
    }
    accumedStr_ += line;
    // The line just appended ends the buffer, so its line feed becomes a carriage return in the
    // collected text.
    if (!accumedStr_.empty() && accumedStr_.back() == '\n') accumedStr_.back() = '\r';
}

void Dispatcher::HandleLine(std::string_view raw, uint32_t source) {
    const std::string_view line = as_text(raw);
    // Lines from another connection during a push are handled as lines of their own.
    if (collecting() && source == pushSource_) {
        accumulate(line);
        return;
    }
    const Row row = ClassifyLine(line);
    // A Document row whose line names no known document is dropped; for other rows pTolDoc_ keeps
    // its old value, which dispatch reads only in Document rows.
    if (target_of(row) == Target::Document && look_up(line) < 0) return;
    dispatch(row, line, source);
}

void Dispatcher::dispatch(Row row, std::string_view line, uint32_t source) {
    const int doc = pTolDoc_;
    switch (row) {
    case Row::None:
    case Row::UpdateMenus: return;
    case Row::GetModelData: link_.ModelDataWritten(); return;
    case Row::ShutdownVisualTolvane: link_.EditorShutDown(); return;
    case Row::HelloFromVisualTolvane:
        // The greeting's remaining text is passed on as the editor's version.
        link_.EditorGreeted(StringTokenizer(line, kGreetingDelimiter).remainingString());
        return;
    case Row::GetJavaVersion: {
        StringTokenizer t(line, kJavaVersionDelimiter);
        const int n = t.countTokens();
        std::string version;
        // version keeps only the token taken by the last of count + 1 calls.
        for (int i = 0; i <= n; ++i) version = t.nextToken(kNegativeOneDelimiter);
        link_.JavaVersionReceived(version);
        return;
    }
    case Row::FlowchartModified:
        // A push begins; one that another connection left unfinished is dropped.
        pushDoc_ = look_up(line);
        pushSource_ = source;
        accumMode_ = 1;
        overflow_ = false;
        accumedStr_.clear();
        return;
    case Row::InvalidIcon: {
        StringTokenizer t(line, " ");
        t.nextToken();
        t.nextToken();
        // Status 2 only when the third field is exactly "null\n", line feed included; anything
        // else gives 1.
        host_.SetEquationStatus(doc, t.nextToken() == "null\n" ? 2 : 1);
        return;
    }
    case Row::Run:
        host_.BringApplicationToFront();
        host_.RunModelOnce(doc);
        return;
    case Row::ShowCTolvane:
        host_.BringApplicationToFront();
        host_.MakeCurrent(doc);
        return;
    case Row::ShowModel: host_.MakeCurrent(doc); return;
    case Row::SaveModelData:
        host_.BringApplicationToFront();
        host_.SaveDocument(doc);
        return;
    case Row::DisplayAboutBox:
        host_.BringApplicationToFront();
        host_.ObeyApplicationCommand(HostCommand::About);
        return;
    case Row::DisplayEquationHelp:
        host_.BringApplicationToFront();
        host_.ObeyApplicationCommand(HostCommand::EquationHelp);
        return;
    case Row::NewFlowchart: host_.ObeyApplicationCommand(HostCommand::NewFlowchart); return;
    case Row::DiscardFlowchart:
        host_.BringApplicationToFront();
        host_.ObeyDocumentCommand(doc, HostCommand::DiscardFlowchart);
        return;
    case Row::CreateModel:
        host_.BringApplicationToFront();
        host_.ObeyApplicationCommand(HostCommand::New);
        return;
    case Row::OpenModel:
        host_.BringApplicationToFront();
        host_.ObeyDocumentCommand(doc, HostCommand::Open);
        return;
    case Row::CloseModel:
        host_.BringApplicationToFront();
        host_.ObeyDocumentCommand(doc, HostCommand::CloseModel);
        return;
    case Row::SaveModelAs:
        host_.BringApplicationToFront();
        host_.ObeyDocumentCommand(doc, HostCommand::SaveAs);
        return;
    case Row::SaveModel:
        host_.BringApplicationToFront();
        host_.ConfirmClose(doc);
        return;
    case Row::CheckEquations:
        // Only a reply holding "false" brings the editor forward.
        if (contains(line, "false")) host_.BringEditorToFront();
        return;
    case Row::SelectEquations: {
        StringTokenizer t(line, " ");
        t.nextToken();
        t.nextToken();
        // For "SelectEquations 3 10 4\n" the fields give a = 10 and b = 4 (LeadingInt stops at the
        // line feed); a field with no digits gives 0, so a missing b skips the selection.
        const int a = LeadingInt(t.nextToken());
        const int b = LeadingInt(t.nextToken());
        if (a > -1 && b != 0) host_.SelectEquations(doc, a, b);
        return;
    }
    }
}

}  // namespace tolvane::flowchart
