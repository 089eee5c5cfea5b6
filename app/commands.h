// The program's commands: every menu command a named number, and the one table that says when the
// document or the application enables it.
//
// A command's rule is evaluated by whoever is asked first along the target chain: a document for
// the model commands, the application for the program's own. Commands whose windows or tools the
// program does not have yet carry the rule `unbuilt`: they stay in the menus, disabled.
#pragma once

#include <cstdint>

#include "platform/ui/commander.h"

namespace tolvane {

using ui::CommandT;

namespace cmd {
using namespace ui::cmd;  // New 2, Open 3, Close 4, Save 5, Save As 6, Print 9, Quit 10, edits 11-16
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
constexpr CommandT Balance = 1021;      // text panes: select the enclosing bracket pair
constexpr CommandT Find = 1022;         // text panes: the find dialog
constexpr CommandT FindAgain = 1023;    // text panes: the next match of the find text
constexpr CommandT Replace = 1024;      // text panes: the find-and-replace dialog
constexpr CommandT ModelSettings = 1025;
constexpr CommandT CurveFit = 1027;
constexpr CommandT CopyGraph = 1028;        // graph windows: a copy of the window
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
constexpr int16_t Methods = 145;      // the integration methods, one item each
constexpr int16_t Examples = 146;     // the model folders
constexpr int16_t HowDoI = 147;
constexpr int16_t Help = 148;
constexpr int16_t UserLibrary = 151;
}  // namespace menu_id

// When a command is enabled.
enum class CommandRule : uint8_t {
    always,              // enabled
    unbuilt,             // the program does not have its window or tool yet: disabled
    by_window,           // enabled by the window that can do it (printing); disabled otherwise
    modified_or_untitled,  // Save: the document is modified or has no file
    needs_compile,       // Compile: the equations changed since the last compile
    linked,              // the document is linked to the flowchart editor
    not_linked,          // the document is not linked
    has_graphs,          // the document has a graph window
    graphs,              // the graph windows and run commands are installed
    current_series,      // a current batch series whose mode is valid for its parameter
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

// The entry of a command in a table, or null.
template <std::size_t N>
constexpr const CommandInfo* find_command(const CommandInfo (&table)[N], CommandT c) {
    for (const CommandInfo& i : table)
        if (i.command == c) return &i;
    return nullptr;
}

}  // namespace tolvane
