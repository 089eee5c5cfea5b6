// The model document: the hub that owns a model's texts, its compiled engine model, its windows,
// its datasets and its run settings. Every window and dialog of a model reaches it through
// TolvaneDoc::GetDoc.
//
// Life cycle: a new document opens its equations window on the template text; an opened one reads
// a model file (or an older one, which then opens untitled) and reopens the windows it records.
// Saving writes the whole file to a temporary file and renames it over the target. Closing asks to
// save a modified document. A document is a commander under the application; its windows are
// commanders under it.
//
// Compiling (document_compile.cpp) turns the equations into an engine model and rebuilds the
// displayed parameters; a parse error selects its text in the equations window. Settings and the
// engine's dataset look-ups are in document_settings.cpp.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dialogs/commands.h"
#include "app/documents/document_windows.h"
#include "app/documents/graph_host.h"
#include "results/parameters.h"
#include "storage/model_file.h"
#include "storage/model_state.h"
#include "storage/settings_records.h"
#include "storage/twstorage.h"
#include "app/dialogs/window.h"
#include "engine/dataset.h"
#include "engine/model.h"
#include "platform/ui/application.h"
#include "results/dataset_manager.h"
#include "results/varname.h"

namespace tolvane {

class OutputWindow;
class RunInfo;
class StateHost;
class TolvaneDoc;

// Texts the document shows (Mac Roman).
namespace doc_text {
inline const std::string untitled = "Untitled ";
inline const std::string save_model_as = "Save Model As";
inline const std::string data_fork_missing =
    "Failed to save file (data fork not found). Please try again.";
// "Can't save “" + name + "”" and the reason.
std::string cant_save(const std::string& name);
// "Save changes to “" + name + "”?"
std::string save_changes(const std::string& name);
// "All runs will be discarded.  Close “" + name + "” anyway?"
std::string runs_discarded(const std::string& name);
// A linked document never saved, whose flowchart went with the editor that had it: what happened
// and what the user can do.
std::string flowchart_lost(const std::string& name);
inline const std::string recompile_question =
    "The equations have changed since they were last compiled. Compile them now?";
// After a run that ended with a floating-point exception.
inline const std::string floating_point =
    "The run stopped because of a floating-point error (a division by zero, an overflow or an "
    "invalid operation).";
inline const std::string retry_dt = floating_point + " Halve DT and run again?";
inline const std::string retry_tolerance =
    floating_point + " Divide TOLERANCE by 10 and run again?";
}  // namespace doc_text

// What the application gives every document it makes: the makers of its own windows, and its graph
// windows (none: the document has no graph windows).
struct DocumentHosts {
    TextWindowHost& text;
    ModelWindowHost& windows;
    GraphHost* graphs = nullptr;
};

// Dialog layouts of the document.
namespace doc_layout {
constexpr int16_t recompile = 154;     // Compile (900), Revert (2002), Cancel (901)
constexpr int16_t save_changes = 158;  // Save (900), Don't Save (2002), Cancel (901)
// After a run that ended with a floating-point exception.
constexpr int16_t retry_dt = 164;         // Halve DT (900), Cancel (901)
constexpr int16_t floating_point = 165;   // OK (900)
constexpr int16_t retry_tolerance = 171;  // Divide TOLERANCE by 10 (900), Cancel (901)
}  // namespace doc_layout

// What closing does with a modified document.
enum class SaveOption { ask, yes, no };

class TolvaneDoc : public ui::Commander,
                   public ui::Listener,
                   public ui::IdleTask,
                   public ModelClient,
                   public VarNames {
public:
    // A document under the application `app`, whose windows the hosts make. A new, untitled
    // document with its equations window on the template text; or, linked, a new flowchart in the
    // flowchart editor (started when needed), with no window of its own until the editor sends its
    // equations. A linked document that cannot be made throws (the editor could not be started,
    // or its link object could not be made).
    TolvaneDoc(ui::Commander* app, const DocumentHosts& hosts, bool linked = false);
    // Opens a model file (current or older format); read errors leave as exceptions.
    TolvaneDoc(ui::Commander* app, const DocumentHosts& hosts, const std::filesystem::path& file);
    ~TolvaneDoc() override;

    // The template text of a new model (carriage-return line ends).
    static void set_template(const std::string& text);

    // The document of a pane: its window, then the commander chain up to a document. Throws
    // std::runtime_error "GetDoc: LCommander not found" or "GetDoc: TolvaneDoc not found".
    static TolvaneDoc& GetDoc(const ui::Pane* pane);
    // Every open document, oldest first.
    static const std::vector<TolvaneDoc*>& Documents();
    // The open document whose file is `file`, or null.
    static TolvaneDoc* FindDocumentFor(const std::filesystem::path& file);
    // The flowchart link's document numbers.
    static TolvaneDoc* FindNumberedDocument(int n);
    // The number formed by the first run of decimal digits in a line, as the link reads it; -1 when
    // there is none or it does not fit an int (the line comes from another process).
    static int GetDocNumberFromResponse(std::string_view line);
    // The open document that a line of the flowchart editor names, or null: the link's dispatcher
    // finds the documents of its lines through this.
    static TolvaneDoc* FindDocumentFromResponseString(std::string_view line);

    // The file name, or "Untitled " and the untitled number.
    const std::string& GetDescriptor() const { return descriptor_; }
    bool HasFile() const { return !file_.empty(); }
    const std::filesystem::path& GetFile() const { return file_; }
    bool UsesFile(const std::filesystem::path& file) const;
    bool IsModified() const;
    void SetModified(bool on);
    // Brings every window of the document to the front, keeping their order.
    void MakeCurrent();
    // The document's windows, front to back.
    std::vector<Window*> Windows() const;

    // Saving. save(none) saves in place, save(file) saves as. Failures are shown and passed on.
    void save(const std::optional<std::filesystem::path>& file);
    // The save dialog; false when cancelled.
    bool AskSaveAs();
    // The name the save dialog proposes.
    std::string ProposedFileName() const;
    // Closing with the save prompt; true when the document closed (it is deleted at the next event
    // step). Before it asks, the document is made current, and the question stands over its window
    // in front.
    bool confirm_close(SaveOption option);
    bool AttemptClose() { return confirm_close(SaveOption::ask); }
    // Quit's round: asks every document in turn to close, oldest first, with its prompts; false as
    // soon as one stays open. A busy document ends the round with a message.
    static bool AttemptCloseAll();
    // A window of the document asks to close; the window closes when this returns true.
    bool AllowSubRemoval(Window* w);
    // True when any graph window holds a run.
    bool runs_exist() const;
    // Deletes the documents that have closed (the application calls it at each event step), all
    // but those with a window that an event is still being handled for (ui::IsHandlingEvent).
    static void FlushClosed();

    // The flowchart link (document_flowchart.cpp). The document's number in the flowchart editor,
    // -1 when it has none; the document is linked while the link object exists and the number is
    // above 0. The equations of a linked document are the editor's: they arrive by set_equations
    // and are shown read-only; its file holds the editor's model data in their place.
    int link_number() const { return link_number_; }
    bool is_linked() const;
    // Linked, and the running editor has the flowchart (an editor started anew since does not).
    bool editor_has_flowchart() const;
    // The editor's word on its icons: 1 some are invalid, 2 none are (0 until it has said).
    int equation_status() const { return equation_status_; }
    void set_equation_status(int status) { equation_status_ = status; }
    // Equations pushed by the editor (carriage-return line ends): the equations window opens on
    // them. New equations mark the document modified and to be compiled, except the editor's
    // first push after it was given an opened file's data (they are the file's own).
    void set_equations(const std::string& text);
    // Show Flowchart: starts the link when needed and asks the editor to show the flowchart.
    void toggle_flowchart();
    // The link calls it at idle time. A linked document that only its flowchart shows (its windows
    // come with the editor's first equations) is not left unreachable once the editor no longer has
    // the flowchart: a new one that holds nothing made here closes, any other opens its equations
    // window, from which Show Flowchart gives the flowchart to a new editor.
    void flowchart_gone();
    // Discard Flowchart: after the question, the document keeps its equations, editable, and is no
    // longer linked.
    void discard_flowchart();
    // Item `item` of the Scripts menu: the link is started when needed and given the item's text as
    // a script for this document; failures are reported under "Error running script".
    void run_script(int item);
    // Save: in place, or through Save As while the document has no file.
    void do_save();

    // Busy while a run, batch or solver is on the stack: model commands are refused meanwhile.
    bool is_busy() const { return busy_; }
    void set_busy(bool on) { busy_ = on; }

    // Compiling (document_compile.cpp).
    bool need_compile() const;
    int32_t alert_recompile() const;
    bool recompile(bool force, bool quiet);
    bool compile_model(bool report);
    model* get_model() const { return model_.get(); }
    void set_imethod(int method, bool update);

    // Parameters.
    int count_parm() const { return static_cast<int>(parms_.size()); }
    const ParmInfo& get_parm(int i) const { return parms_[static_cast<std::size_t>(i)]; }
    void update_vis_parm();
    int count_vis_parm() const { return nvis_; }
    const ParmInfo* get_vis_parm(int k) const;
    bool is_vis_parm(const ParmInfo& p) const;
    const ParmInfo* find_parm(const std::string& name) const;
    const ParmInfo* find_parm(int symbolIndex) const;
    // Stores the value and queues the parameter for display; with now, shows it at once.
    void set_parm(const ParmInfo& p, double value, bool now);
    // Symbol indexes of the parameters whose new values are still to be shown.
    const std::set<int>& pending_parms() const { return pending_; }
    void SpendTime() override;
    int get_itrigger() const { return itrigger_; }

    // Batch series, keyed by parameter symbol index (-1 for the series without parameter).
    bool get_mrparm(int parm, MRunParm& out) const;
    void set_mrparm(const MRunParm& s, bool makeCurrent);
    // The parameter of the current series: none when there is no current series.
    std::optional<int> get_cur_mrparm() const { return cur_series_; }
    MRunMode get_mrmode() const { return mode_; }
    void set_mrmode(MRunMode m) { mode_ = m; }
    // Mode 0 for any visible parameter (or none); modes 1 and 2 also need a fixed-step method, no
    // custom DT and a parameter that is not a system symbol; other modes never.
    bool valid_mrmode(int parm, int mode) const;

    // Windows.
    void ViewEquations();
    void ViewNotes();
    // The recompile gate, then the parameters window (selected, or made at its remembered place).
    void ViewParameters();
    void ViewDatasets();
    // The sliders window (made at its remembered place), selected.
    void ViewSliders();
    // The document is on duty while the target is one of its windows (or itself): its sliders
    // window shows only then, and hides while another document's window is in front.
    void PutOnDuty();
    void TakeOffDuty();
    SliderBarBase* sliders_window() const { return sliderw_; }
    // The reactions dialog on the equations' reactions, with reaction `reaction` selected (0 for
    // none); on OK the reactions and the display flags go back into the equations, and the
    // document is modified. Cancel changes nothing.
    void do_chemrxns(int reaction);
    TextWindowBase* equations_window() const { return eqw_; }
    TextWindowBase* notes_window() const { return notesw_; }
    ParameterWindowBase* parameter_window() const { return parmw_; }
    DatasetsWindowBase* datasets_window() const { return dsw_; }

    // The tools' settings (document_state.cpp). Records name parameters and variables by symbol
    // index and datasets by id; every compile carries them over by name.
    const std::vector<SliderInfo>& get_sliders() const { return sliders_; }
    // Replaces the sliders; with update the sliders window follows (an empty list closes it,
    // otherwise it is rebuilt or opened) and the document is marked modified.
    void set_sliders(const std::vector<SliderInfo>& sliders, bool update);
    const CurveFitInfo& get_curve_fit() const { return fit_; }
    void set_curve_fit(const CurveFitInfo& r) { fit_ = r; }
    const OptimizeInfo& get_optimize() const { return optimize_; }
    void set_optimize(const OptimizeInfo& r) { optimize_ = r; }
    const BVPInfo& get_boundary_value() const { return bvp_; }
    void set_boundary_value(const BVPInfo& r) { bvp_ = r; }
    const SensitivityInfo& get_sensitivity() const { return sensitivity_; }
    void set_sensitivity(const SensitivityInfo& r) { sensitivity_ = r; }

    // Settings (document_settings.cpp).
    void set_xstop(bool on);
    bool get_xstop() const { return xstop_; }
    void set_fast(bool on);
    bool get_fast() const { return fast_; }
    void set_style(const TextStyle& s);
    const TextStyle& get_style() const { return style_; }
    std::uint8_t get_crf() const { return crflags_; }
    // The flags themselves, for the equations window's reaction objects (they follow changes).
    const std::uint8_t& crf_ref() const { return crflags_; }
    // Selects [start, start + length) in the equations window when it is open.
    void select_equations(int start, int length);
    RCPtr<XYDataset> getDataset(const std::string& name) override;
    RCPtr<XYZDataset> getDataset2(const std::string& name) override;
    DatasetManager& get_dsm() { return dsm_; }
    const DatasetManager& get_dsm() const { return dsm_; }
    // Datasets (document_datasets.cpp). Import: the file chooser, the file read and the import
    // dialog; the new dataset's id, or -1 when cancelled or failed.
    int import_dataset(bool allow2D);
    // The rename dialog; the removal question; both refresh on a change.
    void rename_dataset(int id);
    void discard_dataset(int id);
    // Shows the change of dataset id in the datasets window and in the graph windows that show it,
    // and marks the document modified.
    void update_datasets(int id);
    // Makes a graph window show these results: the unlocked window over time that shows most of
    // them (a new one when there is none) gets the others as new variables and comes to the front.
    void select_output(const std::vector<VarID>& ids);
    // The Import and Plot command: a dataset imported and, when it is one-dimensional, shown.
    void import_and_plot();

    // Display names of stored values and the shape check of kept runs (document_settings.cpp).
    std::string var_name(const VarID& v, int el) const override;
    bool vdim_match(const RunInfo& r) const override;

    // Graph windows, in use order: the front entry received the last prepared run. A window joins
    // at the end when made and leaves when it closes; activation moves it to the front.
    const std::vector<OutputWindow*>& graph_windows() const { return graphs_; }
    void add_graph(OutputWindow* w) { graphs_.push_back(w); }
    void remove_graph(OutputWindow* w);
    void front_graph(OutputWindow* w);
    // The derived kinds that the next run stores, by symbol index (bit k for kind k).
    std::map<int, int>& get_kinds() { return kinds_; }
    const std::map<int, int>& get_kinds() const { return kinds_; }

    // The run commands (document_runs.cpp). Except run_model, they are carried out by the
    // document's graph windows; without them nothing runs and the calls return false, null or 0.
    // prepare_run chooses the graph window for a run over time (ivar null) and marks the values
    // the run stores; false when it must not start.
    bool prepare_run(const ParmInfo* ivar);
    // The Run command.
    void do_single();
    // One run of the current model with the current kinds; with retry, a floating-point failure
    // offers to halve DT (or divide TOLERANCE by 10) and *retry tells whether to run again. Null
    // when the run could not be made.
    RCPtr<RunInfo> run_model(bool* retry);
    // The parameter a retry changes: TOLERANCE under a variable-step method, else DT; null when
    // it is defined by an equation.
    const ParmInfo* retry_parm() const;
    // The tools that run the model several times, carried out by the graph windows.
    // Each gives the parameters it changes their values back, except a DT or TOLERANCE change the
    // user accepted after a floating-point failure.
    // The batch over the current series in the current mode (after prepare_run(null)).
    void do_multiple_runs();
    // Every run of the series, each shown as it finishes and labelled with the parameter's value.
    void do_separate(const MRunParm& s);
    // The pointwise mean of the series' runs, with sd also the mean minus and plus one standard
    // deviation.
    void do_mean(const MRunParm& s, bool sd);
    // One run per value of p's series, reduced to a row of statistics, plotted against p.
    void do_parameter_plot(const ParmInfo* p);
    // For each sensitivity parameter, the change of every stored value per unit change of it.
    void do_sensitivity();
    // A run at the current DT (or TOLERANCE) and one at a tenth of it, with the report of their
    // differences.
    void do_check_dt();
    // Numbers a finished run and offers it to every graph window; with front the windows that
    // took it come to the front, in list order.
    void save_run(const RCPtr<RunInfo>& run, bool append, bool front);
    // The number the next run would get: the largest any graph window proposes, 0 without one.
    int calc_irun(int xsym, bool append) const;
    // Discards the last run (or all runs) shown in w, from every unlocked window that shows it.
    void discard_runs(OutputWindow& w, bool all);
    // A new graph window at the end of the list, not yet shown.
    OutputWindow* new_output_window();

    // The equations as they stand (the window's when open) and as last compiled.
    TWStorage current_equations() const;
    const TWStorage& last_compiled() const { return last_compiled_; }
    // The document as the saved state reads and writes it (document_state.cpp).
    StateHost& state_host();

    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
    void ListenToMessage(ui::MessageT message, void* param) override;

protected:
    // Joining and leaving the target chain.
    void BeTarget() override { PutOnDuty(); }
    void DontBeTarget() override { TakeOffDuty(); }

private:
    void init_members(ui::Commander* app);
    // "Untitled n", the name of the document with untitled number n.
    static std::string untitled_name(int n);
    void take_untitled_number();
    void update_titles();
    void open_file(const std::filesystem::path& file);
    void reopen_windows(const ModelFile& f, bool compiled);
    // The flowchart link's parts of making, opening, saving and closing (document_flowchart.cpp).
    void link_new();
    void link_opened(const std::string& data);
    // The model data a save of a linked document writes: the editor's, asked for and awaited
    // (bounded); the last known while the editor does not have the flowchart. None (and the reason
    // shown) when the save must be abandoned.
    std::optional<std::string> flowchart_data(const std::string& name);
    // Tells the editor that has the document's flowchart that it closes (an editor started since
    // never had it); the document is unlinked.
    void unlink();
    void build_parameters();
    // What the file holds; a linked document's equations are the editor's model data.
    ModelFile file_contents(const std::optional<std::string>& flowchartData);
    void remember_bounds(Window* w);
    // Shows a window of the document in front, where the document last had one of its kind.
    void show_window(Window& w, DocWindow kind);
    bool rule_holds(CommandRule rule) const;
    // The model-state string of the compiled model, and its restoring into a new one
    // (document_state.cpp).
    std::string save_state() const;
    void restore_state(const std::string& state);
    // The graph windows' entries of the saved state: written and read by the graph windows when
    // they are installed, carried unchanged otherwise (document_state.cpp).
    std::vector<GraphWindowState> save_graph_windows();
    void restore_graph_windows(const std::vector<GraphWindowState>& entries);
    friend class DocumentStateHost;

    const DocumentHosts hosts_;
    std::filesystem::path file_;
    std::string descriptor_;
    int untitled_ = 0;
    int link_number_ = -1;
    TextStyle style_;
    TWStorage equations_, last_compiled_, notes_;
    std::string state_;
    std::uint8_t crflags_ = crf_all;
    WindowRecord windows_[static_cast<int>(DocWindow::count)];
    std::vector<StoredItem> other_items_;
    std::vector<GraphWindowState>
        graph_states_;  // the saved state's graph windows, carried through compiles
    std::vector<StoredItem> state_later_;  // a later release's state items, carried the same way
    std::shared_ptr<StateHost> state_host_;
    std::vector<SliderInfo> sliders_;
    CurveFitInfo fit_;
    OptimizeInfo optimize_;
    BVPInfo bvp_;
    SensitivityInfo sensitivity_;
    std::unique_ptr<model> model_;
    bool xstop_ = true;
    bool fast_ = true;
    std::vector<ParmInfo> parms_;
    int nvis_ = 0;
    int itrigger_ = -1;
    TextWindowBase* eqw_ = nullptr;
    TextWindowBase* notesw_ = nullptr;
    ParameterWindowBase* parmw_ = nullptr;
    DatasetsWindowBase* dsw_ = nullptr;
    SliderBarBase* sliderw_ = nullptr;
    std::map<int, MRunParm> series_;
    std::optional<int> cur_series_;
    MRunMode mode_ = MRunMode::separate;
    DatasetManager dsm_;
    std::set<int> pending_;
    std::vector<OutputWindow*> graphs_;
    std::map<int, int> kinds_;
    bool modified_ = false;
    bool busy_ = false;
    bool closing_ = false;
    bool linked_in_file_ = false;  // kept as the file says when there is no flowchart link
    int equation_status_ = 0;
    int link_generation_ = 0;    // the link object the flowchart was given to
    bool link_changed_ = false;  // a linked document's equations changed since its last compile
    bool first_push_is_file_ = false;  // the editor's next push is the opened file's own equations
    std::optional<std::string> link_data_;  // the editor's model data, last known

    static int untitledCount;
    static int docCount;
};

}  // namespace tolvane
