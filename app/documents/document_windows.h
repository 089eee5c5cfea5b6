// The model document's own windows as the document sees them. They are built on the floors above
// the document, which stand on it: the equations and notes windows in app/text, the parameters,
// datasets and sliders windows with the slider and dataset dialogs in app/windows. Each window
// implements its base below, and each of those floors a host that makes its windows; the
// application gives every document it makes both hosts (DocumentHosts, document.h). Every call is
// made on the main thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "app/dialogs/window.h"
#include "storage/textstyle.h"
#include "storage/twstorage.h"

namespace tolvane {

class TolvaneDoc;

// The equations or notes window: one styled text of the document in an editor.
class TextWindowBase : public Window {
public:
    using Window::Window;

    // The window takes the text and counts it unchanged; SaveStorage gives the text as it stands.
    virtual void LoadStorage(const TWStorage& s) = 0;
    virtual void SaveStorage(TWStorage& out) const = 0;
    // The text changed since the last reset (or was marked changed).
    virtual bool IsChanged() const = 0;
    virtual void SetChanged(bool on) = 0;
    virtual void SetTextStyle(const TextStyle& s) = 0;
    // Selects the text from start to end and scrolls it into view.
    virtual void SetSelection(int start, int end) = 0;
    virtual const std::string& GetText() const = 0;
    // The text is the flowchart editor's: read-only while on.
    virtual void SetLinked(bool on) = 0;
};

// The parameters window.
class ParameterWindowBase : public Window {
public:
    using Window::Window;

    // After a compile or a change of method: the method popup and the rows again.
    virtual void refresh() = 0;
    // Shows the new values of the changed parameters (symbol indexes).
    virtual void update_parms(const std::set<int>& changed) = 0;
};

// The datasets window.
class DatasetsWindowBase : public Window {
public:
    using Window::Window;

    // Shows a change of dataset id (renamed, added or removed).
    virtual void update(int id) = 0;
};

// The sliders window.
class SliderBarBase : public Window {
public:
    using Window::Window;

    // The panels again, from the document's slider list (after a compile or a new list).
    virtual void rebuild() = 0;
    // Shows the new values of the changed parameters (symbol indexes).
    virtual void update_parms(const std::set<int>& changed) = 0;
    // Each panel enabled while its parameter is shown (after a change of method).
    virtual void enable() = 0;
    // Places the window with its top-left corner at r's (the current one when r is empty), at the
    // size its panels need.
    virtual void place(const ui::Rect& r) = 0;
};

// A window the hosts below made, finished (FinishCreate) and not yet shown.
template <class W>
W* finished(W* w) {
    w->FinishCreate();
    return w;
}

// What the document asks of app/text. The windows are made under the document, finished and not
// yet shown.
class TextWindowHost {
public:
    virtual ~TextWindowHost() = default;

    virtual TextWindowBase* make_equations(TolvaneDoc& doc) = 0;
    virtual TextWindowBase* make_notes(TolvaneDoc& doc) = 0;
};

// What the document asks of app/windows: the windows as above, and the dialogs that change the
// document's sliders and datasets.
class ModelWindowHost {
public:
    virtual ~ModelWindowHost() = default;

    virtual ParameterWindowBase* make_parameters(TolvaneDoc& doc) = 0;
    virtual DatasetsWindowBase* make_datasets(TolvaneDoc& doc) = 0;
    // Null when the window cannot be made.
    virtual SliderBarBase* make_sliders(TolvaneDoc& doc) = 0;
    // The definition dialog on the document's sliders, slider `select` chosen (-1: none); on OK
    // the document has the new list.
    virtual void define_sliders(TolvaneDoc& doc, int select) = 0;
    // Reads a file of numbers and runs the import dialog on it: the new dataset's id, or -1 when
    // the file could not be read (the reason is shown) or the dialog was cancelled.
    virtual int import_dataset(TolvaneDoc& doc, const std::filesystem::path& file,
                               bool allow2D) = 0;
    // The rename dialog; true when the dataset got a new name.
    virtual bool rename_dataset(TolvaneDoc& doc, int id) = 0;
};

}  // namespace tolvane
