// The dispatcher of the lines the flowchart editor sends. A line either belongs to an equation
// push (collected until the end marker, then handed to the document) or holds one command word,
// found by a plain substring search in a fixed order; the first word found decides. Documents are
// named by the first run of digits in the line; the host finds the document of that number.
//
// The editor's lines come over more than one connection, each numbered by its owner (the source),
// and reach the dispatcher in the order they arrived, interleaved. A push is a run of lines of the
// connection it began on: the other connection's lines meanwhile (a reply, say) are handled as
// lines of their own, never collected into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "flowchart_link/link_host.h"

namespace tolvane::flowchart {

// The rows of the dispatch table, in the order their words are searched.
enum class Row : int {
    None = 0,  // no known word: the line is ignored
    GetModelData = 1,
    UpdateMenus,
    ShutdownVisualTolvane,
    HelloFromVisualTolvane,
    GetJavaVersion,
    FlowchartModified,
    InvalidIcon,
    Run,
    ShowCTolvane,
    ShowModel,
    SaveModelData,
    DisplayAboutBox,
    DisplayEquationHelp,
    NewFlowchart,
    DiscardFlowchart,
    CreateModel,
    OpenModel,
    CloseModel,
    SaveModelAs,
    SaveModel,
    CheckEquations,
    SelectEquations,
};

// The row a line reaches when no equation push is being collected.
Row ClassifyLine(std::string_view line);
// The word searched for a row ("" for None).
std::string_view RowWord(Row row);

// The number of the document a line names: the number formed by its first run of decimal digits;
// -1 when it has none or the number is past the int range. The one reading of it, the
// application's included.
int DocNumberFromResponse(std::string_view line);
// The integer value of a field: optional white space and sign, then the leading decimal digits
// (0 when there are none), saturated to the int range.
int LeadingInt(std::string_view text);

// The end of an equation push, line feed included.
constexpr std::string_view kEndOfEquations = "***endOfEquations\n";
// The equation text of one push stays below this many bytes.
constexpr std::size_t kAccumedStringBufferSize = 100000;

// What the dispatcher changes on the link itself.
class LinkSide {
public:
    virtual ~LinkSide() = default;
    virtual void ModelDataWritten() = 0;                         // the requested data file exists
    virtual void EditorShutDown() = 0;                           // the editor is going away
    virtual void EditorGreeted(const std::string& version) = 0;  // the greeting or version reply
    virtual void JavaVersionReceived(const std::string& version) = 0;
};

class Dispatcher {
public:
    Dispatcher(LinkHost& host, LinkSide& link) : host_(host), link_(link) {}

    // Where the pushes stand: whether one is being collected, and from which connection.
    struct PushState {
        bool collecting = false;
        uint32_t source = 0;
    };

    // Handles one line that connection `source` received. A line ends at its first zero byte.
    // Exceptions of the host's actions pass to the caller; the dispatcher's state is updated before
    // the action, so the next line is handled as if the action had succeeded.
    void HandleLine(std::string_view line, uint32_t source);

    // True when handling the line now would act on a document or the application that the host
    // holds: the line must wait.
    bool MustWait(std::string_view line, uint32_t source);

    // For bounded waits, which take replies out of the inbox ahead of older lines: whether the line
    // is a reply (rows GetModelData, HelloFromVisualTolvane, GetJavaVersion) outside an equation
    // push of its connection. `push` follows the pushes along a pass over the waiting lines; start
    // it at push().
    static bool IsReplyOutOfTurn(std::string_view line, uint32_t source, PushState& push);

    bool collecting() const { return accumMode_ == 1; }
    PushState push() const { return {collecting(), pushSource_}; }
    // True when the push being collected has outgrown the buffer and will be dropped.
    bool pushOverflowed() const { return overflow_; }
    const std::string& collected() const { return accumedStr_; }

private:
    int look_up(std::string_view line);
    void accumulate(std::string_view line);
    void dispatch(Row row, std::string_view line, uint32_t source);

    LinkHost& host_;
    LinkSide& link_;
    int accumMode_ = 0;        // 1 while a push is collected
    uint32_t pushSource_ = 0;  // the connection whose push is collected
    int pTolDoc_ = -1;         // flowchart number of the document looked up last, -1 for none
    int pushDoc_ = -1;         // flowchart number of the document the push is for
    bool overflow_ = false;
    std::string accumedStr_;
};

}  // namespace tolvane::flowchart
