// Expressions typed by the user (dialog fields, objectives, conditions): parsed, linked against a
// model or against nothing, and evaluated; and two questions about a model that the dialogs ask.
#pragma once

#include <string>

#include "engine/enode.h"

namespace tolvane {

class model;

// One expression from the whole text (comments are not recognised): anything after it is the
// xerr_parse "extra characters at end of expression" at its first token. The tree is linked
// against m; with a null m only constants and built-ins resolve, a name is "symbol cannot be used
// in this context". Stateful built-ins are refused (they need a place in a model's equations).
exptr parse_expression(const std::string& text, model* m);

// The value of an expression without a model.
double eval_string(const std::string& text);

// Symbol i of m is a variable, a scalar and displayed.
bool is_svar(const model& m, int i);

// Integration method i exists and steps with a variable step size (it has no fixed-step
// function).
bool imeth_var(int i);

}  // namespace tolvane
