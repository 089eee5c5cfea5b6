// The program's commands: every menu command a named number, and the one table that says when the
// document or the application enables it.
//
// A command's rule is evaluated by whoever is asked first along the target chain: a document for
// the model commands, the application for the program's own.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ui/commander.h"

namespace tolvane {

using ui::CommandT;

namespace cmd {
using namespace ui::
    cmd;  // New 2, Open 3, Close 4, Save 5, Save As 6, Print 9, Quit 10, edits 11-16
constexpr CommandT EquationHelp = 1001;
constexpr CommandT ViewEquations = 1002;
constexpr CommandT ViewParameters = 1003;
constexpr CommandT Compile = 1005;
constexpr CommandT NewGraph = 1006;
constexpr CommandT ChooseVariables = 1007;  // graph windows
constexpr CommandT AxisSettings = 1008;     // graph windows
constexpr CommandT Run = 1009;
constexpr CommandT BatchRuns = 1010;
constexpr CommandT RepeatBatch = 1011;
constexpr CommandT DiscardLastRun = 1012;   // graph windows
constexpr CommandT DiscardAllRuns = 1013;   // graph windows
constexpr CommandT VariableButtons = 1014;  // graph windows
constexpr CommandT CloseDocument = 1015;
constexpr CommandT NewFlowchart = 1016;
constexpr CommandT ShowFlowchart = 1017;
constexpr CommandT DiscardFlowchart = 1018;
constexpr CommandT DefineSliders = 1019;
constexpr CommandT Sliders = 1020;
constexpr CommandT Balance = 1021;    // text panes: select the enclosing bracket pair
constexpr CommandT Find = 1022;       // text panes: the find dialog
constexpr CommandT FindAgain = 1023;  // text panes: the next match of the find text
constexpr CommandT Replace = 1024;    // text panes: the find-and-replace dialog
constexpr CommandT ModelSettings = 1025;
constexpr CommandT CurveFit = 1027;
constexpr CommandT CopyGraph = 1028;  // graph windows: a copy of the window
constexpr CommandT SaveWindowAs = 1029;
constexpr CommandT FindReplace = 1030;
constexpr CommandT Margins = 1031;
constexpr CommandT BoundaryValue = 1032;
constexpr CommandT Sensitivity = 1033;
constexpr CommandT SelectIcon = 1034;
constexpr CommandT CheckDT = 1035;
constexpr CommandT ViewNotes = 1036;
constexpr CommandT InsertPicture = 1037;  // text panes: a picture file into the text
constexpr CommandT ViewDatasets = 1038;
constexpr CommandT Reactions = 1039;
constexpr CommandT ImportAndPlot = 1040;
constexpr CommandT EditReaction = 1041;
constexpr CommandT OpenIcon = 1042;
constexpr CommandT PrintPreview = 1044;
constexpr CommandT Optimize = 1070;
constexpr CommandT StackWindows = 1071;
constexpr CommandT TileWindows = 1072;
constexpr CommandT ParameterPlot = 1073;
constexpr CommandT EditSliders = 1074;
}  // namespace cmd

// Menu ids.
namespace menu_id {
constexpr int16_t File = 129;
constexpr int16_t Edit = 130;
constexpr int16_t Model = 131;
constexpr int16_t Graph = 132;
constexpr int16_t Window = 133;
constexpr int16_t Scripts = 140;
constexpr int16_t Methods = 145;   // the integration methods, one item each
constexpr int16_t Examples = 146;  // the model folders
constexpr int16_t HowDoI = 147;
constexpr int16_t Help = 148;
constexpr int16_t UserLibrary = 151;
constexpr int16_t Flowchart = 152;  // the flowchart editor's commands, a submenu of Model
}  // namespace menu_id

// When a command is enabled.
enum class CommandRule : uint8_t {
    always,                // enabled
    by_window,             // enabled by the window that can do it (printing); disabled otherwise
    modified_or_untitled,  // Save: the document is modified or has no file
    needs_compile,         // Compile: the equations changed since the last compile
    linked,                // the document is linked to the flowchart editor
    not_linked,            // the document is not linked
    has_graphs,            // the document has a graph window
    graphs,                // the document was given the graph windows and their run commands
    current_series,        // a current batch series whose mode is valid for its parameter
};

struct CommandInfo {
    CommandT command;
    CommandRule rule;
    bool model;  // a model command: disabled while the document is busy with a run
};

// The document's commands, in the order of the menus.
inline constexpr CommandInfo document_commands[] = {
    {cmd::Save, CommandRule::modified_or_untitled, false},
    {cmd::SaveAs, CommandRule::always, false},
    {cmd::Close, CommandRule::always, false},
    {cmd::CloseDocument, CommandRule::always, false},
    {cmd::Print, CommandRule::by_window, false},
    {cmd::PrintPreview, CommandRule::by_window, false},
    {cmd::ViewEquations, CommandRule::always, false},
    {cmd::ViewParameters, CommandRule::always, true},
    {cmd::Compile, CommandRule::needs_compile, true},
    {cmd::NewGraph, CommandRule::graphs, true},
    {cmd::Run, CommandRule::graphs, true},
    {cmd::BatchRuns, CommandRule::graphs, true},
    {cmd::RepeatBatch, CommandRule::current_series, true},
    {cmd::ShowFlowchart, CommandRule::linked, false},
    {cmd::DiscardFlowchart, CommandRule::linked, false},
    {cmd::SelectIcon, CommandRule::by_window, false},
    {cmd::OpenIcon, CommandRule::by_window, false},
    {cmd::DefineSliders, CommandRule::always, true},
    {cmd::EditSliders, CommandRule::always, true},
    {cmd::Sliders, CommandRule::always, true},
    {cmd::ModelSettings, CommandRule::always, true},
    {cmd::CurveFit, CommandRule::graphs, true},
    {cmd::BoundaryValue, CommandRule::graphs, true},
    {cmd::Sensitivity, CommandRule::graphs, true},
    {cmd::CheckDT, CommandRule::graphs, true},
    {cmd::ViewNotes, CommandRule::always, false},
    {cmd::ViewDatasets, CommandRule::always, false},
    {cmd::Reactions, CommandRule::not_linked, true},
    {cmd::EditReaction, CommandRule::always, true},
    {cmd::ImportAndPlot, CommandRule::graphs, true},
    {cmd::Optimize, CommandRule::graphs, true},
    {cmd::StackWindows, CommandRule::has_graphs, false},
    {cmd::TileWindows, CommandRule::has_graphs, false},
    {cmd::ParameterPlot, CommandRule::graphs, true},
};

// The application's commands.
inline constexpr CommandInfo application_commands[] = {
    {cmd::About, CommandRule::always, false},
    {cmd::New, CommandRule::always, false},
    {cmd::Open, CommandRule::always, false},
    {cmd::Quit, CommandRule::always, false},
    {cmd::Preferences, CommandRule::always, false},
    {cmd::PageSetup, CommandRule::always, false},
    {cmd::EquationHelp, CommandRule::always, false},
    {cmd::NewFlowchart, CommandRule::always, false},
    {cmd::Margins, CommandRule::always, false},
};

// ---- The menus
//
// Every item has a mnemonic, a letter of its text shown underlined: Alt with the menu's letter opens
// the menu, the item's letter then chooses it (Alt+M then B: Model > Batch Runs...). Some items
// also have a key equivalent, pressed with Ctrl (and Shift when `shift` is set). Within one menu
// no two items share a letter; no two items share a key equivalent, and none takes a window's own
// key (window_keys).

// One item: its text (Mac Roman; "-" a separator), its command, its mnemonic, its key equivalent
// and, for an item that opens a submenu, that menu's id.
struct MenuEntry {
    const char* text;
    CommandT command = ui::cmd::Nothing;
    char mnemonic = 0;
    char key = 0;
    bool shift = false;
    int16_t submenu = 0;
};

// A menu: a menu of the bar with its title and the title's mnemonic, or a submenu (no title). The
// integration methods, the model folders and the Window menu's windows are added at run time.
struct MenuSpec {
    int16_t id;
    const char* title;  // null for a submenu
    char mnemonic;
    std::span<const MenuEntry> items;
};

inline constexpr MenuEntry file_menu[] = {
    {"New", cmd::New, 'n', 'n'},
    {"Open\xC9", cmd::Open, 'o', 'o'},
    {"-"},
    {"Close", cmd::Close, 'c', 'w'},
    {"Save", cmd::Save, 's', 's'},
    {"Save As\xC9", cmd::SaveAs, 'a', 's', true},
    {"Save Window As\xC9", cmd::SaveWindowAs, 'e'},  // the e of Save Equations, Graph, Table As...
    {"-"},
    {"Page Setup\xC9", cmd::PageSetup, 'u'},
    {"Margins\xC9", cmd::Margins, 'm'},
    {"Print Preview\xC9", cmd::PrintPreview, 'v'},
    {"Print\xC9", cmd::Print, 'p', 'p'},
    {"-"},
    {"Quit", cmd::Quit, 'q', 'q'},
};

inline constexpr MenuEntry edit_menu[] = {
    {"Undo", cmd::Undo, 'u', 'z'},
    {"-"},
    {"Cut", cmd::Cut, 't', 'x'},
    {"Copy", cmd::Copy, 'c', 'c'},
    {"Paste", cmd::Paste, 'p', 'v'},
    {"Clear", cmd::Clear, 'l'},
    {"Select All", cmd::SelectAll, 'a', 'a'},
    {"Insert Picture\xC9", cmd::InsertPicture, 'i'},
    {"-"},
    {"Find\xC9", cmd::Find, 'f', 'f'},
    {"Find Again", cmd::FindAgain, 'g', 'j'},
    {"Replace\xC9", cmd::Replace, 'r', 'h'},
    {"Balance", cmd::Balance, 'b', 'm'},
    {"-"},
    {"Preferences\xC9", cmd::Preferences, 'e'},
};

inline constexpr MenuEntry model_menu[] = {
    {"Compile", cmd::Compile, 'c', 'k'},
    {"Run", cmd::Run, 'r', 'r'},
    {"-"},
    {"Integration Method", ui::cmd::Nothing, 'i', 0, false, menu_id::Methods},
    {"Model Settings\xC9", cmd::ModelSettings, 'm'},
    {"-"},
    {"Equations", cmd::ViewEquations, 'e', 'e'},
    {"Parameters", cmd::ViewParameters, 'p', 'p', true},
    {"Notes", cmd::ViewNotes, 'n'},
    {"Datasets", cmd::ViewDatasets, 'd', 'd', true},
    {"-"},
    {"New Graph", cmd::NewGraph, 'g', 'g'},
    {"Batch Runs\xC9", cmd::BatchRuns, 'b', 'b', true},
    {"Repeat Batch", cmd::RepeatBatch, 'h'},
    {"Parameter Plot\xC9", cmd::ParameterPlot, 'l'},
    {"Sensitivity\xC9", cmd::Sensitivity, 'y'},
    {"Check DT", cmd::CheckDT, 'k'},
    {"-"},
    {"Curve Fit\xC9", cmd::CurveFit, 'u'},
    {"Optimize\xC9", cmd::Optimize, 'o'},
    {"Boundary Value\xC9", cmd::BoundaryValue, 'v'},
    {"-"},
    {"Define Sliders\xC9", cmd::EditSliders, 'f', 'l', true},
    {"Show Sliders", cmd::Sliders, 's', 'l'},
    {"Reactions\xC9", cmd::Reactions, 't'},
    {"Import and Plot\xC9", cmd::ImportAndPlot, 'a'},
    {"-"},
    {"Flowchart", ui::cmd::Nothing, 'w', 0, false, menu_id::Flowchart},
};

inline constexpr MenuEntry flowchart_menu[] = {
    {"New Flowchart", cmd::NewFlowchart, 'n'},
    {"Show Flowchart", cmd::ShowFlowchart, 's'},
    {"Discard Flowchart", cmd::DiscardFlowchart, 'd'},
    {"-"},
    {"Select Icon", cmd::SelectIcon, 'i'},
    {"Open Icon", cmd::OpenIcon, 'o'},
};

// The graph window's own commands; disabled unless a graph window is in front.
inline constexpr MenuEntry graph_menu[] = {
    {"Choose Variables\xC9", cmd::ChooseVariables, 'c'},
    {"Axis Settings\xC9", cmd::AxisSettings, 'a'},
    {"-"},
    {"Discard Last Run", cmd::DiscardLastRun, 'l'},
    {"Discard All Runs", cmd::DiscardAllRuns, 'd'},
    {"-"},
    {"Variable Buttons", cmd::VariableButtons, 'v'},
    {"Duplicate Graph", cmd::CopyGraph, 'g'},
};

// The open windows follow, one item each.
inline constexpr MenuEntry window_menu[] = {
    {"Stack", cmd::StackWindows, 's'},
    {"Tile", cmd::TileWindows, 't'},
    {"-"},
};

inline constexpr MenuEntry help_menu[] = {
    {"Examples", ui::cmd::Nothing, 'e', 0, false, menu_id::Examples},
    {"How Do I", ui::cmd::Nothing, 'd', 0, false, menu_id::HowDoI},
    {"User Library", ui::cmd::Nothing, 'u', 0, false, menu_id::UserLibrary},
    {"-"},
    {"Equation Help", cmd::EquationHelp, 'h', 'h', true},
    {"-"},
    {"About Tolvane", cmd::About, 'a'},
};

// The bar's menus in order, then the submenus.
inline constexpr MenuSpec menus[] = {
    {menu_id::File, "File", 'f', file_menu},
    {menu_id::Edit, "Edit", 'e', edit_menu},
    {menu_id::Model, "Model", 'm', model_menu},
    {menu_id::Graph, "Graph", 'g', graph_menu},
    {menu_id::Window, "Window", 'w', window_menu},
    {menu_id::Help, "Help", 'h', help_menu},
    {menu_id::Flowchart, nullptr, 0, flowchart_menu},
    {menu_id::Methods, nullptr, 0, {}},
    {menu_id::Examples, nullptr, 0, {}},
    {menu_id::HowDoI, nullptr, 0, {}},
    {menu_id::UserLibrary, nullptr, 0, {}},
};

// Keys with Ctrl that windows take for themselves, which no menu item may have: the notes' bold,
// italic and underline, and Ctrl+period, which cancels a dialog.
inline constexpr char window_keys[] = {'b', 'i', 'u', '.'};

// The entry of a command in a table, or null.
template <std::size_t N>
constexpr const CommandInfo* find_command(const CommandInfo (&table)[N], CommandT c) {
    for (const CommandInfo& i : table)
        if (i.command == c) return &i;
    return nullptr;
}

}  // namespace tolvane
