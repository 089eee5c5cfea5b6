/*
 * Keeps a model document: it reads a model file or an older file into storage, opens the
 * document's windows from the recorded state, writes everything back through a full file
 * replacement, and tears the document down when it closes. Equations and notes live in the
 * window's storage while that window is open and move back into equations_ and notes_ when it
 * closes (AllowSubRemoval), so readers such as current_equations and file_contents must check
 * which one holds them. Every live document is listed in g_docs. A closed document leaves that
 * list in confirm_close and moves into doomed(), and FlushClosed deletes it later. install_hooks
 * runs once, from the first document built, and connects dialogs, window titles and file dialogs
 * to the document that owns them.
 */
#include "app/documents/document.h"

#include <algorithm>
#include <sstream>

#include "app/dialogs/alerts.h"
#include "app/dialogs/dialog_box.h"
#include "app/dialogs/errors.h"
#include "app/documents/flowchart.h"
#include "app/dialogs/folders.h"
#include "app/prefs/prefs.h"
#include "flowchart_link/dispatcher.h"
#include "platform/files/appledouble.h"
#include "platform/files/safe_save.h"
#include "platform/ui/menu.h"
#include "platform/ui/services.h"

namespace tolvane {

namespace fs = std::filesystem;

// Only ever incremented before use, so untitled numbers start at 1 and are never reused, even
// after the document that had one closes.
int TolvaneDoc::untitledCount = 0;
int TolvaneDoc::docCount = 1;

namespace {

constexpr const char* lquote = "\xD2";
constexpr const char* rquote = "\xD3";

// Every live document in creation order: each constructor path appends, and confirm_close and the
// destructor erase. Documents, FindDocumentFor and FindNumberedDocument search it from the front.
std::vector<TolvaneDoc*> g_docs;
// The text a new, unlinked document starts with; set_template replaces it for documents made
// later.
std::string g_template;

// The model file's dataset item is the document's dataset table.
struct DatasetItem : StoredDatasets {
    // A reference, so this adapter must not outlive the document's dataset manager; it exists only
    // during one read or write.
    DatasetManager& dm;
    explicit DatasetItem(DatasetManager& m) : dm(m) {}
    void save(State::OutStream& s) const override { dm.save(s); }
    void load(State::InStream& s) override { dm.load(s); }
};

// Stored rectangles are 16-bit; the layer's are 32-bit.
Rect to_stored(const ui::Rect& r) {
    // Out-of-range values saturate rather than wrap: a right edge of 40000 is stored as 32767, not
    // as a negative number.
    auto c = [](int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    return Rect{c(r.top), c(r.left), c(r.bottom), c(r.right)};
}
ui::Rect from_stored(const Rect& r) { return ui::Rect{r.top, r.left, r.bottom, r.right}; }
// True for zero-width or inverted rectangles; show_window then leaves a window where it was
// created instead of moving it.
bool is_empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The saved state holds graph windows when its sub-stream 11 has entries.
bool state_has_graphs(const std::string& state) {
    // State that does not start with the '@' marker counts as holding no graphs; seekg(1) skips
    // that marker before parsing. Any parse failure also gives false, so damaged state never
    // forces a compile on open.
    if (state.empty() || state[0] != '@') return false;
    try {
        std::istringstream is(state);
        is.seekg(1);
        State::InStream s(is);
        State::InStream g(s, 11);
        return g.count() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

void install_hooks() {
    // init_members calls this for every document; the flag makes the registrations happen only the
    // first time.
    static bool done = false;
    if (done) return;
    done = true;
    // Walks up the commander chain to the first document; commanders outside any document, such as
    // application-level ones, get nullptr.
    DialogBox::SetDocumentFinder([](ui::Commander* c) -> ui::Commander* {
        for (; c != nullptr; c = c->GetSuperCommander())
            if (dynamic_cast<TolvaneDoc*>(c) != nullptr) return c;
        return nullptr;
    });
    Window::SetDocumentNamer([](ui::Commander* c) -> const std::string* {
        // The returned pointer is the document's descriptor_, valid only while that document
        // lives.
        auto* d = dynamic_cast<TolvaneDoc*>(c);
        return d != nullptr ? &d->GetDescriptor() : nullptr;
    });
    // File dialogs start in the folder of the document in front.
    ui::FileDialogs::SetDocumentFolder([]() -> std::string {
        // Starts from the current target; an untitled document, or none at all, gives an empty
        // folder.
        for (ui::Commander* c = ui::Commander::GetTarget(); c; c = c->GetSuperCommander())
            if (auto* d = dynamic_cast<TolvaneDoc*>(c))
                return d->HasFile() ? fs::absolute(d->GetFile()).parent_path().string() : "";
        return {};
    });
    // Save and Compile close with msg::OK, Don't Save and Revert with msg::ThirdButton;
    // confirm_close tests exactly these two messages.
    register_alert_layout(
        doc_layout::save_changes,
        {{"Save", msg::OK}, {"Cancel", msg::Cancel, true}, {"Don\xD5t Save", msg::ThirdButton}});
    register_alert_layout(
        doc_layout::recompile,
        {{"Compile", msg::OK}, {"Cancel", msg::Cancel, true}, {"Revert", msg::ThirdButton}});
    register_alert_layout(doc_layout::retry_dt,
                          {{"Halve DT", msg::OK}, {"Cancel", msg::Cancel, true}});
    register_alert_layout(doc_layout::retry_tolerance,
                          {{"Divide by 10", msg::OK}, {"Cancel", msg::Cancel, true}});
    register_alert_layout(doc_layout::floating_point, {{"OK", msg::OK}});
}

// Documents closed while their own code may still be on the stack.
std::vector<std::unique_ptr<TolvaneDoc>>& doomed() {
    // Owns documents that confirm_close gave up on; a document moved here must have been
    // heap-allocated and must not be deleted anywhere else.
    static std::vector<std::unique_ptr<TolvaneDoc>> d;
    return d;
}

}  // namespace

std::string doc_text::cant_save(const std::string& name) {
    return std::string("Can't save ") + lquote + name + rquote;
}
std::string doc_text::save_changes(const std::string& name) {
    return std::string("Save changes to ") + lquote + name + rquote + "?";
}
std::string doc_text::runs_discarded(const std::string& name) {
    return std::string("All runs will be discarded.  Close ") + lquote + name + rquote + " anyway?";
}
std::string doc_text::flowchart_lost(const std::string& name) {
    // Built on cant_save, so it opens with the same words as the plain failure message.
    return cant_save(name) +
           ": its flowchart ended with the flowchart editor that had it. Choose Show Flowchart to "
           "make a new, empty flowchart for it, or Discard Flowchart to keep its equations without "
           "one.";
}

void TolvaneDoc::set_template(const std::string& text) { g_template = text; }

bool TolvaneDoc::runs_exist() const {
    // False when no graph host was supplied.
    return hosts_.graphs != nullptr && hosts_.graphs->runs_exist(*this);
}

void TolvaneDoc::remove_graph(OutputWindow* w) {
    // Removes every occurrence of w; nothing happens if it is absent.
    graphs_.erase(std::remove(graphs_.begin(), graphs_.end(), w), graphs_.end());
}

void TolvaneDoc::front_graph(OutputWindow* w) {
    auto it = std::find(graphs_.begin(), graphs_.end(), w);
    // Moves w to the front and keeps the others in order: [a, b, c] with c becomes [c, a, b].
    if (it != graphs_.end()) std::rotate(graphs_.begin(), it, it + 1);
}

// Runs first in both constructors, so the hooks exist before any window of this document is made.
void TolvaneDoc::init_members(ui::Commander*) {
    install_hooks();
    style_ = Prefs.text_style;
}

TolvaneDoc::TolvaneDoc(ui::Commander* app, const DocumentHosts& hosts, bool linked)
    : ui::Commander(app), hosts_(hosts) {
    init_members(app);
    // A linked document gets its link number instead of an untitled number, and no equations
    // window is opened here.
    if (linked) {
        link_new();
        g_docs.push_back(this);
        return;
    }
    take_untitled_number();
    equations_.setText(g_template);
    // Registered before its equations window is built.
    g_docs.push_back(this);
    ViewEquations();
    // Both selection ends at the text's length put the caret after the template text, with nothing
    // selected.
    const int end = static_cast<int>(g_template.size());
    if (eqw_ != nullptr) eqw_->SetSelection(end, end);
}

TolvaneDoc::TolvaneDoc(ui::Commander* app, const DocumentHosts& hosts, const fs::path& file)
    : ui::Commander(app), hosts_(hosts) {
    init_members(app);
    // open_file throws when the file cannot be read, so a failed open never yields a constructed
    // document.
    open_file(file);
}

TolvaneDoc::~TolvaneDoc() {
    // Set first, so handlers that test closing_ (AllowSubRemoval, PutOnDuty, TakeOffDuty) take the
    // quiet path while the windows are deleted.
    closing_ = true;
    unlink();
    // Windows() returns a snapshot, so deleting windows does not disturb this loop.
    for (Window* w : Windows()) delete w;
    g_docs.erase(std::remove(g_docs.begin(), g_docs.end(), this), g_docs.end());
    // A document that is the current target hands the target to its owner, so the target never
    // points at a destroyed commander.
    if (IsOnDuty()) SwitchTarget(GetSuperCommander());
}

std::string TolvaneDoc::untitled_name(int n) { return doc_text::untitled + std::to_string(n); }

void TolvaneDoc::take_untitled_number() {
    untitled_ = ++untitledCount;
    descriptor_ = untitled_name(untitled_);
}

void TolvaneDoc::open_file(const fs::path& file) {
    file_ = file;
    descriptor_ = display_name(file);
    std::optional<std::string> bytes = files::read_file(file);
    if (!bytes) throw std::runtime_error("the file cannot be read");

    ModelFile f;
    // Starts from the document's current flags; whatever read_model_file leaves here is copied
    // back into crflags_ below.
    f.crflags = crflags_;
    bool untitled = false;
    if (has_model_header(*bytes)) {
        DatasetItem ds(dsm_);
        read_model_file(*bytes, f, ds);
        try {
            // A stationery file opens untitled, so saving cannot overwrite it; an unreadable
            // sidecar is ignored and the file then opens under its own name.
            if (auto ad = files::read_sidecar(file); ad && ad->finder_info)
                untitled =
                    (files::finder_flags(*ad->finder_info) & files::finder_flag_stationery) != 0;
        } catch (const std::exception&) {
        }
    } else {
        // An older file: the text, its first style and the converted state; it opens untitled.
        LegacyModel lm = read_legacy_model(file);
        f.equations.setText(lm.text);
        f.style = lm.style;
        bool parametersOpen = false;
        if (lm.state) {
            f.state = lm.state->state;
            parametersOpen = lm.state->parameters_open;
            f.window(DocWindow::equations).bounds = lm.state->equations_bounds;
            if (lm.state->parameters_bounds)
                f.window(DocWindow::parameters).bounds = *lm.state->parameters_bounds;
        }
        // Exactly one of the two windows reopens: parameters when the old state said so, the
        // equations otherwise.
        f.window(DocWindow::parameters).open = parametersOpen;
        f.window(DocWindow::equations).open = !parametersOpen;
        untitled = true;
    }
    if (untitled) {
        // No file means a later save must go through Save As; the untitled name replaces the file
        // name set above.
        file_.clear();
        take_untitled_number();
    }
    equations_ = f.equations;
    equations_.fixText();
    if (f.style) style_ = *f.style;
    notes_ = f.notes;
    notes_.fixText();
    for (int w = 0; w < static_cast<int>(DocWindow::count); ++w) windows_[w] = f.windows[w];
    state_ = f.state;
    xstop_ = f.xstop;
    fast_ = f.fast;
    crflags_ = f.crflags;
    linked_in_file_ = f.linked;
    other_items_ = f.other;
    g_docs.push_back(this);
    // A linked file holds the editor's model data where the equations stand: the editor gets it
    // and sends the equations back.
    if (f.linked && FlowchartLink::Get() != nullptr) {
        // A failed link is reported but does not stop the open; the document keeps the file's
        // contents.
        try {
            link_opened(f.equations.getText());
        } catch (const std::exception& e) {
            error_msg(flowchart_text::cant_create, e);
        }
    }

    bool compiled = false;
    // Compiling is done only when something reopened needs the model: the parameters window, the
    // sliders window, or graphs in the saved state.
    if (f.window(DocWindow::parameters).open || f.window(DocWindow::sliders).open ||
        state_has_graphs(state_))
        compiled = compile_model(true);
    reopen_windows(f, compiled);
    // Cleared last, so restoring windows and state does not count as a change.
    modified_ = false;
}

void TolvaneDoc::reopen_windows(const ModelFile& f, bool compiled) {
    // Each window is selected as it is shown, so the one opened last comes out in front;
    // parameters reopen only if the compile succeeded.
    if (compiled && f.window(DocWindow::parameters).open) ViewParameters();
    if (f.window(DocWindow::datasets).open) ViewDatasets();
    if (f.window(DocWindow::equations).open) ViewEquations();
    if (f.flowchart_shown && editor_has_flowchart()) vt()->show(link_number_);
    if (f.window(DocWindow::notes).open) ViewNotes();
    // A linked document's own window is its flowchart in the editor; while the editor is not
    // running the equations window stands in, so that the document is not invisible.
    const bool flowchart = editor_has_flowchart();
    // With only a datasets window open, for instance, there is one window and no equations window,
    // so the equations window opens as well.
    if (Windows().size() < 2 && eqw_ == nullptr && !flowchart) ViewEquations();
    // Last: the sliders window does not count as one of the document's windows above.
    if (compiled && f.window(DocWindow::sliders).open && !sliders_.empty()) ViewSliders();
}

const std::vector<TolvaneDoc*>& TolvaneDoc::Documents() { return g_docs; }

TolvaneDoc& TolvaneDoc::GetDoc(const ui::Pane* pane) {
    ui::Commander* c = nullptr;
    if (pane != nullptr) {
        // A pane with no window is taken as the window itself; it must be a commander, and the
        // first document above it is returned.
        const ui::Pane* w = pane->GetWindow();
        if (w == nullptr) w = pane;
        c = dynamic_cast<ui::Commander*>(const_cast<ui::Pane*>(w));
    }
    if (c == nullptr) throw std::runtime_error("GetDoc: LCommander not found");
    for (; c != nullptr; c = c->GetSuperCommander())
        if (auto* d = dynamic_cast<TolvaneDoc*>(c)) return *d;
    throw std::runtime_error("GetDoc: TolvaneDoc not found");
}

TolvaneDoc* TolvaneDoc::FindDocumentFor(const fs::path& file) {
    // The first match in g_docs order wins.
    for (TolvaneDoc* d : g_docs)
        if (d->UsesFile(file)) return d;
    return nullptr;
}

TolvaneDoc* TolvaneDoc::FindNumberedDocument(int n) {
    for (TolvaneDoc* d : g_docs)
        if (d->link_number_ == n) return d;
    return nullptr;
}

int TolvaneDoc::GetDocNumberFromResponse(std::string_view line) {
    return flowchart::DocNumberFromResponse(line);
}

TolvaneDoc* TolvaneDoc::FindDocumentFromResponseString(std::string_view line) {
    const int n = GetDocNumberFromResponse(line);
    // A negative number means the response names no document.
    return n < 0 ? nullptr : FindNumberedDocument(n);
}

bool TolvaneDoc::UsesFile(const fs::path& file) const {
    // An untitled document matches no file. With the error_code overload, a missing or unreadable
    // path compares unequal instead of throwing.
    if (file_.empty()) return false;
    std::error_code ec;
    return fs::equivalent(file_, file, ec);
}

bool TolvaneDoc::IsModified() const {
    // Closed text windows already folded their changes into modified_ in AllowSubRemoval; open
    // ones report theirs directly.
    return modified_ || (eqw_ != nullptr && eqw_->IsChanged()) ||
           (notesw_ != nullptr && notesw_->IsChanged());
}

void TolvaneDoc::SetModified(bool on) {
    modified_ = on;
    // Clearing also resets the open windows' change marks; setting leaves them as they are.
    if (!on) {
        if (eqw_ != nullptr) eqw_->SetChanged(false);
        if (notesw_ != nullptr) notesw_->SetChanged(false);
    }
}

std::vector<Window*> TolvaneDoc::Windows() const {
    std::vector<Window*> out;
    std::vector<ui::WindowPane*> all = ui::WindowPane::GetWindowList();
    // Windows missing from the ordered list are added after it, without duplicates, so the result
    // keeps list order first.
    for (ui::WindowPane* w : ui::WindowPane::AllWindows())
        if (std::find(all.begin(), all.end(), w) == all.end()) all.push_back(w);
    for (ui::WindowPane* w : all)
        if (w->GetSuperCommander() == this && !w->IsClosing())
            if (auto* win = dynamic_cast<Window*>(w)) out.push_back(win);
    return out;
}

void TolvaneDoc::MakeCurrent() {
    std::vector<Window*> ws = Windows();
    // Selecting in reverse leaves the first window in the list frontmost, so the windows keep
    // their stacking order.
    for (auto it = ws.rbegin(); it != ws.rend(); ++it)
        if ((*it)->IsWindowVisible()) (*it)->Select();
}

void TolvaneDoc::update_titles() {
    for (Window* w : Windows()) w->UpdateTitle();
}

void TolvaneDoc::remember_bounds(Window* w) {
    ui::Rect r;
    w->GetBounds(r);
    // Any window matching none of the four pointers is taken to be the notes window, so only the
    // five document windows may be passed.
    const DocWindow kind = w == eqw_       ? DocWindow::equations
                           : w == parmw_   ? DocWindow::parameters
                           : w == dsw_     ? DocWindow::datasets
                           : w == sliderw_ ? DocWindow::sliders
                                           : DocWindow::notes;
    windows_[static_cast<int>(kind)].bounds = to_stored(r);
}

TWStorage TolvaneDoc::current_equations() const {
    // The open window holds the text, since ViewEquations emptied equations_ for an unlinked
    // document.
    if (eqw_ == nullptr) return equations_;
    TWStorage s;
    eqw_->SaveStorage(s);
    return s;
}

ModelFile TolvaneDoc::file_contents(const std::optional<std::string>& flowchartData) {
    ModelFile f;
    if (flowchartData)
        f.equations.setText(*flowchartData);
    else
        f.equations = current_equations();
    // Stays linked if the file was linked when opened, even when no editor data is written now.
    f.linked = flowchartData.has_value() || linked_in_file_;
    f.style = style_;
    if (notesw_ != nullptr)
        notesw_->SaveStorage(f.notes);
    else
        f.notes = notes_;
    f.xstop = xstop_;
    f.fast = fast_;
    for (int w = 0; w < static_cast<int>(DocWindow::count); ++w) f.windows[w] = windows_[w];
    // Open windows record their current bounds; closed ones are marked not open and keep the
    // bounds remembered when they closed.
    auto record = [&](DocWindow kind, Window* w) {
        WindowRecord& r = f.window(kind);
        r.open = w != nullptr;
        if (w != nullptr) {
            ui::Rect b;
            w->GetBounds(b);
            r.bounds = to_stored(b);
        }
    };
    record(DocWindow::equations, eqw_);
    record(DocWindow::notes, notesw_);
    record(DocWindow::parameters, parmw_);
    record(DocWindow::datasets, dsw_);
    record(DocWindow::sliders, sliderw_);
    // A compiled model gives its live state; otherwise the state read from the file is written
    // back unchanged.
    f.state = model_ ? save_state() : state_;
    f.crflags = crflags_;
    f.other = other_items_;
    return f;
}

void TolvaneDoc::save(const std::optional<fs::path>& target) {
    ui::BusyCursor busy;
    if (!target && file_.empty()) {
        error_msg(doc_text::data_fork_missing);
        return;
    }
    const fs::path to = target ? *target : file_;
    const std::string name = display_name(to);
    // A linked document is saved with the editor's model data or not at all: the file is left as
    // it was (the reason has been shown).
    std::optional<std::string> flowchartData;
    if (is_linked()) {
        flowchartData = flowchart_data(name);
        if (!flowchartData) throw std::runtime_error(doc_text::cant_save(name));
    }
    try {
        DatasetItem ds(dsm_);
        // The file is replaced only with complete contents; on failure the message is shown and
        // the exception rethrown, so callers such as confirm_close stop.
        files::replace_file(to, write_model_file(file_contents(flowchartData), ds));
    } catch (const std::exception& e) {
        error_msg(doc_text::cant_save(name), e);
        throw;
    }
    // The model is saved; resources of an earlier program kept beside it no longer belong to it.
    // A sidecar that cannot be rewritten keeps them, which does no harm.
    try {
        files::empty_resource_fork(to);
    } catch (const std::exception&) {
    }
    // Cleared only after a successful write. A Save As target then becomes the document's file and
    // name, and the titles and the flowchart editor follow.
    SetModified(false);
    if (target) {
        file_ = *target;
        descriptor_ = name;
        update_titles();
        if (is_linked()) vt()->setDocumentTitle(link_number_, descriptor_);
    }
}

std::string TolvaneDoc::ProposedFileName() const {
    const std::string ext = ".tvm";
    // "Model" becomes "Model.tvm" and "model.tvm" stays; the test is case-sensitive, so
    // "MODEL.TVM" gets ".tvm" appended.
    const bool has = descriptor_.size() >= ext.size() &&
                     descriptor_.compare(descriptor_.size() - ext.size(), ext.size(), ext) == 0;
    return has ? descriptor_ : descriptor_ + ext;
}

bool TolvaneDoc::AskSaveAs() {
    std::optional<ui::SaveChoice> c =
        ui::FileDialogs::Get().AskSave(doc_text::save_model_as, ProposedFileName(), {});
    // Cancelling the dialog and a failed save both give false, and save has already shown its
    // error.
    if (!c) return false;
    try {
        save(fs::path(c->path));
    } catch (const std::exception&) {
        return false;  // shown by save
    }
    return true;
}

bool TolvaneDoc::confirm_close(SaveOption option) {
    // A close requested while closing already counts as done, without asking again.
    if (closing_) return true;
    if (busy_) {
        error_msg(std::string("Stop the run before closing ") + lquote + descriptor_ + rquote +
                  ".");
        return false;
    }
    // The user answers about a document they can see: its windows come to the front first, and
    // the question, which the document owns, stands over the one in front.
    if (option == SaveOption::ask && (IsModified() || runs_exist())) MakeCurrent();
    if (IsModified()) {
        // Without a question, yes saves and no discards the changes.
        int32_t answer = option == SaveOption::yes ? msg::OK : msg::ThirdButton;
        if (option == SaveOption::ask)
            answer = DialogBox::DoModal(doc_layout::save_changes,
                                        doc_text::save_changes(descriptor_), this);
        if (answer == msg::OK) {
            // An untitled document saves through Save As, and cancelling there cancels the close.
            if (!HasFile()) {
                if (!AskSaveAs()) return false;
            } else {
                try {
                    save(std::nullopt);
                } catch (const std::exception&) {
                    return false;
                }
            }
        } else if (answer != msg::ThirdButton) {
            return false;
        }
    } else if (runs_exist() && option == SaveOption::ask) {
        if (!ask_ok_cancel(doc_text::runs_discarded(descriptor_), this)) return false;
    }
    // closing_ goes first, so DoClose reaching AllowSubRemoval does not try to close the document
    // again. The window pointers are dropped because those windows are going away.
    closing_ = true;
    unlink();
    for (Window* w : Windows()) w->DoClose();
    eqw_ = nullptr;
    notesw_ = nullptr;
    parmw_ = nullptr;
    dsw_ = nullptr;
    sliderw_ = nullptr;
    StopIdling();
    g_docs.erase(std::remove(g_docs.begin(), g_docs.end(), this), g_docs.end());
    if (IsOnDuty()) SwitchTarget(GetSuperCommander());
    // Ownership moves to doomed(): the object outlives this call, and FlushClosed deletes it.
    doomed().emplace_back(this);
    return true;
}

bool TolvaneDoc::AttemptCloseAll() {
    // Iterates a copy because each close erases from g_docs; the first refusal stops, and later
    // documents are not asked.
    for (TolvaneDoc* d : std::vector<TolvaneDoc*>(Documents())) {
        if (d->is_busy()) {
            error_msg("Stop the run before quitting.");
            return false;
        }
        if (!d->AttemptClose()) return false;
    }
    return true;
}

void TolvaneDoc::FlushClosed() {
    // A document whose window is still handling an event (Quit chosen from its menu, which goes on
    // to ask about the next document) stays until that event is over.
    ui::DeleteClosed(doomed());
}

bool TolvaneDoc::AllowSubRemoval(Window* w) {
    // The sliders window alone does not keep a document open.
    bool others = false;
    // Counts visible windows other than the one closing and the sliders window.
    for (Window* x : Windows())
        if (x != w && x != sliderw_ && x->IsWindowVisible()) others = true;
    // The last window closing closes the whole document; false keeps this window for that close,
    // which comes back here with closing_ set.
    if (!others && !closing_) {
        AttemptClose();
        return false;
    }
    GraphHost* host = hosts_.graphs;
    if (OutputWindow* g = host != nullptr ? host->graph_of(w) : nullptr) {
        // During a document close, graphs go without being confirmed.
        if (!closing_) {
            if (busy_) {
                error_msg("Stop the run before closing this graph.");
                return false;
            }
            if (!host->confirm_close(*g)) return false;
        }
        remove_graph(g);
        // Removing a graph marks the document changed.
        modified_ = true;
        return true;
    }
    if (w == eqw_) {
        // Each closing window's bounds are remembered; text windows also give their storage back
        // to the document.
        remember_bounds(w);
        // A linked document's window is read-only on the equations storage, which keeps them.
        if (!is_linked()) {
            if (eqw_->IsChanged()) modified_ = true;
            eqw_->SaveStorage(equations_);
        }
        eqw_ = nullptr;
    } else if (w == notesw_) {
        remember_bounds(w);
        if (notesw_->IsChanged()) modified_ = true;
        notesw_->SaveStorage(notes_);
        notesw_ = nullptr;
    } else if (w == parmw_) {
        remember_bounds(w);
        parmw_ = nullptr;
    } else if (w == dsw_) {
        remember_bounds(w);
        dsw_ = nullptr;
    } else if (w == sliderw_) {
        remember_bounds(w);
        sliderw_ = nullptr;
        // The menus follow at once ("Show Sliders"), asked from the document: the closing window
        // leaves the target chain now rather than when it is gone.
        if (w->IsOnDuty()) SwitchTarget(this);
        ui::MenuBar::Get().UpdateMenus();
    }
    return true;
}

void TolvaneDoc::show_window(Window& w, DocWindow kind) {
    // Placed before it is shown, so that it comes up where it was.
    const Rect& b = windows_[static_cast<int>(kind)].bounds;
    // Empty bounds leave the window's default placement.
    if (!is_empty(b)) w.SetBounds(from_stored(b));
    w.Select();
}

void TolvaneDoc::ViewEquations() {
    if (eqw_ != nullptr) {
        eqw_->Select();
        return;
    }
    TextWindowBase* w = eqw_ = hosts_.text.make_equations(*this);
    w->SetTextStyle(style_);
    w->LoadStorage(equations_);
    w->SetLinked(is_linked());
    // The unlinked window takes over the text, so equations_ is emptied; a linked document's
    // storage keeps it.
    if (!is_linked()) equations_.clear();
    // Loading the text does not count as an edit.
    w->SetChanged(false);
    show_window(*w, DocWindow::equations);
}

void TolvaneDoc::ViewNotes() {
    if (notesw_ != nullptr) {
        notesw_->Select();
        return;
    }
    TextWindowBase* w = notesw_ = hosts_.text.make_notes(*this);
    w->SetTextStyle(style_);
    w->LoadStorage(notes_);
    notes_.clear();
    w->SetChanged(false);
    show_window(*w, DocWindow::notes);
}

void TolvaneDoc::ViewParameters() {
    // Opens nothing unless recompiling succeeds and leaves a model.
    if (!recompile(false, false) || !model_) return;
    if (parmw_ != nullptr) {
        parmw_->Select();
        return;
    }
    parmw_ = hosts_.windows.make_parameters(*this);
    show_window(*parmw_, DocWindow::parameters);
}

void TolvaneDoc::ViewDatasets() {
    if (dsw_ != nullptr) {
        dsw_->Select();
        return;
    }
    dsw_ = hosts_.windows.make_datasets(*this);
    show_window(*dsw_, DocWindow::datasets);
}

void TolvaneDoc::ViewSliders() {
    if (sliderw_ != nullptr) {
        sliderw_->Select();
        return;
    }
    SliderBarBase* w = hosts_.windows.make_sliders(*this);
    // No sliders window comes up when the host makes none; sliderw_ stays null.
    if (w == nullptr) return;
    sliderw_ = w;
    // Unlike show_window, the stored bounds are used even when empty.
    w->place(from_stored(windows_[static_cast<int>(DocWindow::sliders)].bounds));
    w->Select();
}

void TolvaneDoc::PutOnDuty() {
    // The sliders window shows only while its document is on duty and hides otherwise, except
    // during a close.
    if (sliderw_ != nullptr && !closing_) sliderw_->ShowWindow();
}

void TolvaneDoc::TakeOffDuty() {
    if (sliderw_ != nullptr && !closing_) sliderw_->HideWindow();
}

void TolvaneDoc::ListenToMessage(ui::MessageT message, void* param) {
    // Window activation orders the graph windows, most recently active first.
    GraphHost* host = hosts_.graphs;
    // Only window-activation messages that carry a window reorder the graphs; windows the host
    // knows as no graph are ignored.
    if (message != kWindowActivated || param == nullptr || host == nullptr) return;
    if (OutputWindow* g = host->graph_of(static_cast<Window*>(param))) front_graph(g);
}

}  // namespace tolvane
