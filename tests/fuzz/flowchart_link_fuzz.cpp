// Arbitrary bytes from the flowchart editor: cut into lines by the reader's splitter (in chunks
// chosen by the input), then handed to the dispatcher with documents behind it, as the main thread
// drains them. Also the string tokenizer over text and a delimiter taken from the input. A crash,
// a sanitizer report, a hang, an exception, a call for a document that is not open, a selection
// the dispatcher should have refused, or equation text past the push buffer is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "flowchart_link/dispatcher.h"
#include "flowchart_link/string_tokenizer.h"
#include "platform/net/line_splitter.h"

namespace {

using namespace tolvane::flowchart;

void check(bool ok) {
    if (!ok) std::abort();
}

// Documents 0 to 9 with their equation text; a selection is clamped to the text as a document
// does.
struct Host : LinkHost {
    std::map<int, std::string> docs;
    std::map<int, std::pair<int, int>> selections;
    Host() {
        for (int i = 0; i < 10; ++i) docs[i] = "";
    }
    bool open(int n) const { return docs.count(n) != 0; }
    int FindDocumentFromResponseString(std::string_view line) override {
        const int n = DocNumberFromResponse(line);
        return open(n) ? n : -1;
    }
    bool HasDocument(int n) override { return open(n); }
    bool IsHeld(int n) override {
        check(open(n));
        return n == 7;
    }
    bool IsApplicationHeld() override { return false; }
    void SetEquations(int n, const std::string& text) override {
        check(open(n) && text.size() < kAccumedStringBufferSize);
        docs[n] = text;
        if (text.size() % 5 == 1) docs.erase(n);  // closed by what the editor asked for
    }
    void SetEquationStatus(int n, int status) override {
        check(open(n) && (status == 1 || status == 2));
    }
    void RunModelOnce(int n) override { check(open(n)); }
    void MakeCurrent(int n) override { check(open(n)); }
    void SaveDocument(int n) override { check(open(n)); }
    void ConfirmClose(int n) override {
        check(open(n));
        docs.erase(n);
    }
    void SelectEquations(int n, int start, int length) override {
        check(open(n) && start >= 0 && length != 0);
        const int size = static_cast<int>(docs[n].size());
        const int a = start > size ? size : start;
        const long long end = static_cast<long long>(a) + length;
        const int b = end < 0 ? 0 : end > size ? size : static_cast<int>(end);
        selections[n] = {a < b ? a : b, a < b ? b : a};
    }
    void ObeyDocumentCommand(int n, HostCommand) override { check(open(n)); }
    void ObeyApplicationCommand(HostCommand) override {}
    void BringApplicationToFront() override {}
    void BringEditorToFront() override {}
    void Beep() override {}
    void ReportError(const std::string&) override {}
};

struct Link : LinkSide {
    std::string version, java;
    bool connected = false, awaiting = true;
    void ModelDataWritten() override { awaiting = false; }
    void EditorShutDown() override { connected = false; }
    void EditorGreeted(const std::string& v) override {
        connected = true;
        version = v;
    }
    void JavaVersionReceived(const std::string& v) override { java = v; }
};

// Hands out every token: with the stored delimiter at most countTokens() of them, with one-off
// delimiters (which may be shorter) at most one per byte of text, plus one.
void tokenize(std::string_view text, std::string_view delimiter) {
    StringTokenizer t(text, delimiter);
    const int count = t.countTokens();
    check(count >= 0 && t.remainingString().size() <= text.size());
    int handed = 0;
    while (t.hasMoreTokens()) {
        check(++handed <= count);
        t.nextToken();
    }
    check(t.nextToken().empty());

    StringTokenizer u(text, delimiter);
    std::size_t steps = 0;
    while (u.hasMoreTokens()) {
        check(++steps <= text.size() + 1);
        u.nextToken(steps % 2 == 0 ? delimiter.substr(0, 1) : delimiter);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const unsigned chunk = 1 + data[0] % 97;

    Host host;
    Link link;
    Dispatcher d(host, link);
    tolvane::net::LineSplitter splitter;
    // With the first byte's high bit, every third line comes from the other connection. The scan
    // that bounded waits make follows the pushes exactly as the dispatcher does.
    const bool twoConnections = (data[0] & 0x80) != 0;
    Dispatcher::PushState push;
    std::size_t lines = 0;
    auto dispatch = [&](std::string&& line) {
        check(!line.empty() && line.size() <= tolvane::net::kMaxLineBytes);
        ++lines;
        const uint32_t source = twoConnections && lines % 3 == 0 ? 100 : 1;
        Dispatcher::IsReplyOutOfTurn(line, source, push);
        d.MustWait(line, source);
        d.HandleLine(line, source);
        check(d.collected().size() < kAccumedStringBufferSize);
        const Dispatcher::PushState now = d.push();
        check(push.collecting == now.collecting && (!now.collecting || push.source == now.source));
        if (lines % 16 == 0) tokenize(line, line.substr(0, lines % 5));
    };
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        splitter.Feed(bytes.substr(at, chunk), dispatch);

    const std::size_t cut = data[0] % (bytes.size() + 1);
    tokenize(bytes.substr(cut), bytes.substr(0, cut % 7));
    return 0;
}
