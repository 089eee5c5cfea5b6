// What the flowchart link needs from the application: the documents (named by their flowchart
// number), the application's commands, and the desktop. The application implements it; tests use
// a recording host. Every call is made on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::flowchart {

// The menu commands that the editor's lines ask for, by their command numbers.
enum class HostCommand : int32_t {
    About = 1,
    New = 2,
    Open = 3,
    SaveAs = 6,
    EquationHelp = 1001,
    CloseModel = 1015,
    NewFlowchart = 1016,
    DiscardFlowchart = 1018,
};

class LinkHost {
public:
    virtual ~LinkHost() = default;

    // Documents, named by their flowchart numbers. The document a line names (by the number formed
    // by its first run of digits, DocNumberFromResponse): its number, or -1 when no open document
    // has it. The dispatcher makes document calls only with numbers this answered.
    virtual int FindDocumentFromResponseString(std::string_view line) = 0;
    // Whether the document of that number is still open (it may close while lines wait).
    virtual bool HasDocument(int number) = 0;
    // True while a run, batch, solver or modal dialog holds the document: lines that would act on it
    // wait in the inbox, in arrival order, until it is free.
    virtual bool IsHeld(int number) = 0;
    // The same for lines that run application commands, and for the reports of failures of the
    // connections (a modal dialog is up).
    virtual bool IsApplicationHeld() = 0;
    // The equations pushed by the editor, each line ended by a carriage return.
    virtual void SetEquations(int number, const std::string& text) = 0;
    // 1: the editor found invalid icons; 2: it found none.
    virtual void SetEquationStatus(int number, int status) = 0;
    virtual void RunModelOnce(int number) = 0;
    // The document's windows to the front.
    virtual void MakeCurrent(int number) = 0;
    // Saves to the document's own file.
    virtual void SaveDocument(int number) = 0;
    // Closes with the save prompt ("ask").
    virtual void ConfirmClose(int number) = 0;
    // Selects in the equations window when it is open. `start` is at least 0 and `length` is not 0,
    // both as the editor sent them (saturated to the int range): the document clamps them to its
    // text.
    virtual void SelectEquations(int number, int start, int length) = 0;
    // A menu command handled by the document, or by the application.
    virtual void ObeyDocumentCommand(int number, HostCommand command) = 0;
    virtual void ObeyApplicationCommand(HostCommand command) = 0;

    // The desktop.
    virtual void BringApplicationToFront() = 0;
    virtual void BringEditorToFront() = 0;
    virtual void Beep() = 0;
    // Shows a message in the error dialog (returns when the user has dismissed it).
    virtual void ReportError(const std::string& text) = 0;

    // The link's bounded waits (starting the editor, waiting for a reply). KeepResponsive is called
    // every few hundredths of a second while one runs, so windows stay painted; the link holds
    // incoming lines back meanwhile. The wait dialog is shown while the editor starts.
    virtual void KeepResponsive() {}
    virtual void ShowWaitDialog() {}
    virtual void CloseWaitDialog() {}
};

}  // namespace tolvane::flowchart
