// The guide to the equation language shown in the Equation Help window, as paragraphs of four
// kinds; EquationHelp::HelpText makes the styled text of them.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

struct HelpParagraph {
    enum class Kind { title, heading, body, code };
    Kind kind;
    std::string text;          // Mac Roman, carriage-return line ends
    bool whole_model = false;  // a code block that is a complete model (the tests compile it)
};

const std::vector<HelpParagraph>& equation_help_paragraphs();
// The built-in functions the guide names.
std::vector<std::string> equation_help_functions();

}  // namespace tolvane
