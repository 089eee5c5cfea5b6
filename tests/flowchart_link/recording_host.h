// A LinkHost that records every call as a short text, with documents 1 to 5 open unless a test
// says otherwise.
#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "flowchart_link/dispatcher.h"
#include "flowchart_link/link_host.h"

namespace tolvane::testing {

// Answers the document and hold queries from the sets and flag below, and appends each action to
// calls as a short text such as "Run 3" or "Select 1 4 2", so a test can compare the exact order
// of host calls.
struct RecordingHost : flowchart::LinkHost {
    // Documents 1 to 5 exist by default; a test replaces the set, for example with {1}, to make
    // the other numbers absent.
    std::set<int> documents{1, 2, 3, 4, 5};
    std::set<int> held;
    bool applicationHeld = false;
    std::vector<std::string> calls;
    int keepResponsive = 0;
    std::string throwOn;  // a call that fails (after being recorded)

    void record(std::string s) {
        calls.push_back(s);
        if (s == throwOn) throw std::runtime_error("model not compiled");
    }
    static std::string n(int v) { return std::to_string(v); }

    // Parses the number out of the response line, then returns -1 whenever that number is not in
    // documents.
    int FindDocumentFromResponseString(std::string_view line) override {
        const int number = flowchart::DocNumberFromResponse(line);
        return HasDocument(number) ? number : -1;
    }
    bool HasDocument(int number) override { return documents.count(number) != 0; }
    bool IsHeld(int number) override { return held.count(number) != 0; }
    bool IsApplicationHeld() override { return applicationHeld; }
    void SetEquations(int d, const std::string& text) override {
        record("SetEquations " + n(d) + " " + text);
    }
    void SetEquationStatus(int d, int status) override {
        record("Status " + n(d) + " " + n(status));
    }
    void RunModelOnce(int d) override { record("Run " + n(d)); }
    void MakeCurrent(int d) override { record("MakeCurrent " + n(d)); }
    void SaveDocument(int d) override { record("Save " + n(d)); }
    void ConfirmClose(int d) override { record("ConfirmClose " + n(d)); }
    void SelectEquations(int d, int a, int b) override {
        record("Select " + n(d) + " " + n(a) + " " + n(b));
    }
    // The command is recorded by its integer value, so a test's expected text uses the enum's
    // numeric value.
    void ObeyDocumentCommand(int d, flowchart::HostCommand c) override {
        record("DocCommand " + n(d) + " " + n(static_cast<int>(c)));
    }
    void ObeyApplicationCommand(flowchart::HostCommand c) override {
        record("AppCommand " + n(static_cast<int>(c)));
    }
    void BringApplicationToFront() override { record("AppFront"); }
    void BringEditorToFront() override { record("EditorFront"); }
    void Beep() override { record("Beep"); }
    void ReportError(const std::string& text) override { record("Error " + text); }
    // Counted rather than recorded, so these calls never shift the positions of entries in calls
    // that tests index.
    void KeepResponsive() override { ++keepResponsive; }
};

// The link's own state as the dispatcher changes it.
struct RecordingLink : flowchart::LinkSide {
    // Dispatcher callbacks in the order they came; string arguments are bracketed so an empty
    // value stays visible, as in "Greeted[]".
    std::vector<std::string> calls;
    void ModelDataWritten() override { calls.push_back("ModelDataWritten"); }
    void EditorShutDown() override { calls.push_back("EditorShutDown"); }
    void EditorGreeted(const std::string& v) override { calls.push_back("Greeted[" + v + "]"); }
    void JavaVersionReceived(const std::string& v) override { calls.push_back("Java[" + v + "]"); }
};

}  // namespace tolvane::testing
