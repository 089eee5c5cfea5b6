// The text of the Equation Help window: a short guide to the equation language as the engine reads
// it. Every example in a code block is a piece of a model; the blocks marked whole are complete
// models, and the tests compile them.
#include "app/text/equation_help.h"

#include "app/text/text_windows.h"

namespace tolvane {

namespace {

using Kind = HelpParagraph::Kind;

// Builds the guide's paragraphs once, on the first call, into a function-local static, and hands
// back a reference to that same vector on every later call. Both equation_help_paragraphs and
// HelpText read it, so the window's text and what the tests see come from one list.
const std::vector<HelpParagraph>& paragraphs() {
    // Entries are kept in reading order, each written as {kind, text} or {kind, text,
    // whole_model}; an entry without the third value is not a whole model. Six code blocks carry
    // true here: the first model, the INIT DT and NEXT DT pair, the arrays, the graph table, the
    // conveyor and the root finder. The other three code blocks are not marked. Line breaks inside
    // a code block are written as \r, the same line end HelpText puts after each paragraph.
    static const std::vector<HelpParagraph> p = {
        {Kind::title, "The Equation Language"},
        {Kind::body,
         "A model is a list of equations. Each equation defines one variable; they may come in any "
         "order, and the program works out the order in which to compute them. An equation may run "
         "over several lines, and several equations may share a line. Upper and lower case are the "
         "same: Prey, PREY and prey are one name, and keywords may be written either way."},
        {Kind::code,
         "{ Lotka-Volterra predator and prey }\r"
         "METHOD RK4\r"
         "STARTTIME = 0\r"
         "STOPTIME = 50\r"
         "DT = 0.02\r"
         "\r"
         "d/dt(prey) = a*prey - b*prey*predator\r"
         "d/dt(predator) = c*prey*predator - d*predator\r"
         "INIT prey = 10\r"
         "INIT predator = 5\r"
         "a = 1.1\r"
         "b = 0.4\r"
         "c = 0.1\r"
         "d = 0.4",
         true},

        {Kind::heading, "Names, numbers and comments"},
        {Kind::body,
         "A name starts with a letter, _, $ or @ and goes on with letters, digits and those signs; "
         "characters beyond plain ASCII count as letters. A name may end in apostrophes, as x' (see "
         "Derivatives). The names of the built-in functions cannot be used as names. Numbers are "
         "written 12, 0.5, .5, 6.02e23 or 1E-6; INF is infinity. Text between { and } is a comment "
         "(comments may nest), and so is the rest of a line after a semicolon."},

        {Kind::heading, "Equations"},
        {Kind::code,
         "x = 2*y + 1              { a converter, computed from other values }\r"
         "d/dt(y) = -0.5*y         { a reservoir: y changes at this rate }\r"
         "INIT y = 10              { its value at the start }\r"
         "NEXT n = n + 1           { a difference equation: n's value after each step }\r"
         "INIT n = 0"},
        {Kind::body,
         "A reservoir may also be written FLOW y = ..., y = y + dt*(...) or y(t) = y(t - dt) + (...)*dt; "
         "INIT y may be written y(STARTTIME) = ..., and NEXT n as n(t+dt) = .... A variable defined "
         "twice by the same kind of equation keeps the last definition; defining it by two kinds "
         "(x = 1 and INIT x = 2) is an error. A scalar defined by numbers alone (a = 1.1, beta = 8/3) "
         "is a parameter, and so is the INIT value of a reservoir given that way: parameters can be "
         "changed between runs without compiling again."},
        {Kind::body,
         "Derivatives: x' = expression defines the rate of change of x, so x' is a converter and x a "
         "reservoir whose flow is x'. x'' = expression makes x' a reservoir too."},

        {Kind::heading, "The run"},
        {Kind::body,
         "These names set up the run. Each may be given a number, or an expression of numbers alone; "
         "the default stands in brackets."},
        {Kind::code,
         "STARTTIME (0)     STOPTIME (10)     DT (0.02)       DTOUT (0)\r"
         "DTMIN (1e-6)      DTMAX (1)         TOLERANCE (0.01)  ROOTTOL (0.001)"},
        {Kind::body,
         "TIME is the time of the run. METHOD name chooses the integration method: Euler, RK2, RK4 "
         "(the default) and the variable-step methods Auto and Stiff, or a method added by a plug-in. "
         "The fixed-step methods take steps of DT; Auto and Stiff vary the step between DTMIN and "
         "DTMAX to keep the error of each step within TOLERANCE. DTOUT is the time between stored "
         "results (0 stores every step). RENAME TIME = t lets the equations call the time t; only "
         "these built-in names can be renamed."},
        {Kind::body,
         "NEXT DT = IF ok THEN next ELSE retry lets the model choose its own steps (with a fixed-step "
         "method): before each step the condition ok is tested; when it holds the step is taken and DT "
         "becomes next, otherwise nothing moves and DT becomes retry. INIT DT gives the first step."},
        {Kind::code,
         "INIT DT = 0.1\r"
         "NEXT DT = IF TIME < 5 THEN 0.1 ELSE 0.05",
         true},

        {Kind::heading, "Expressions"},
        {Kind::body,
         "From the loosest to the tightest binding: IF c THEN a ELSE b; OR; AND; the comparisons = <> "
         "< <= > >= (also \xAD \xB2 \xB3); + and -; * and /; ^ (or **). A comparison gives 1 for true "
         "and 0 for false, and any value other than 0 counts as true. ^ groups from the right: "
         "2^3^2 is 512. A minus, plus or NOT in front applies to the number, name or bracket right "
         "after it, so -2^2 is 4: write -(2^2) for -4. Only the chosen branch of an IF is computed."},
        {Kind::code, "growth = IF TIME < 10 THEN 0.2 ELSE 0.1*(1 - N/K)"},

        {Kind::heading, "Arrays"},
        {Kind::body,
         "An array has up to three dimensions. An equation for a range of indices defines all its "
         "elements at once; inside it the letters i, j and k stand for the first, second and third "
         "index. Elements are read as x[2] or x[i - 1], a whole array as x[*]. Several equations may "
         "fill one array; a later one overwrites the elements it shares with an earlier one."},
        {Kind::code,
         "rate[1..5] = 0.1*i\r"
         "d/dt(pop[1..5]) = rate[i]*pop[i]\r"
         "INIT pop[1..5] = 1\r"
         "table[1..3, 1..4] = 10*i + j\r"
         "total = arraysum(pop[*])",
         true},

        {Kind::heading, "Graph tables and datasets"},
        {Kind::body,
         "GRAPH(x) followed by two or more points (x, y) in increasing order of x interpolates "
         "linearly between the points; below the first point and beyond the last the first or last y "
         "is kept. #name(x) looks x up in the dataset name of the model (Model > Datasets), and "
         "#name(x, y) in a two-dimensional one."},
        {Kind::code, "temperature = GRAPH(TIME) (0, 4) (6, 2) (12, 14) (24, 5)", true},

        {Kind::heading, "Functions"},
        {Kind::body,
         "Mathematics: abs, sqrt, exp, logn (natural logarithm), log10, sin, cos, tan, arcsin, "
         "arccos, arctan, sinh, cosh, tanh, arcsinh, arccosh, arctanh, erf, erfc, gammaln (logarithm "
         "of the gamma function), int (rounds down: int(-1.5) is -2), round (halves away from zero), "
         "mod(x, y) (the remainder, with the sign of x) and pi, written without brackets."},
        {Kind::body,
         "Many arguments: min, max, sum and mean of any number of arguments; arraysum, arraymean and "
         "arraystddev of a whole array, as arraysum(x[*])."},
        {Kind::body,
         "Time: step(height, t) is 0 before TIME t and height from then on; squarepulse(start, width) "
         "is 1 from TIME start for width time units and 0 otherwise; pulse(volume, first, interval) "
         "is a brief flow that delivers volume at TIME first and every interval after it; "
         "switch(a, b) is 1 when a > b, else 0; stepsize is the size of the step being taken."},
        {Kind::body,
         "Memory: init(x) is x's value at the start of the run; delay(input, d) is the input as it was "
         "d time units earlier (before that, its value at the start, or the third argument of "
         "delay(input, d, initial)); netflow(r) is the amount by which the reservoir r changes in the "
         "current step."},
        {Kind::body,
         "Random numbers, a new one at every step: random(lo, hi) is uniform between lo and hi, "
         "normal(mean, sd) normally distributed, binomial(p, n) the number of successes in n trials "
         "of probability p, poisson(lambda) Poisson distributed. A last argument, the seed, makes the "
         "sequence the same in every run."},
        {Kind::body,
         "Material: x = conveyor(inflow, transit time) makes x a reservoir that holds what flows in "
         "for the transit time, and outflow(x) is what leaves it; x = oven(inflow, cook time, fill "
         "time) fills, cooks and empties in batches, and ostate(x) is its state (0 idle, 1 filling, "
         "2 cooking, 3 emptying). q = queue(a, b, ...) takes each argument that is not 0 as an item "
         "at every step and is the amount waiting; qpop(q, n, capacity) takes up to n whole items "
         "from its front, as many as fit in the capacity, and qpops does the same but takes part of "
         "the next item to fill the capacity."},
        {Kind::code,
         "orders = IF TIME < 10 THEN 20 ELSE 35\r"
         "line = conveyor(orders, 5)\r"
         "shipped = outflow(line)",
         true},

        {Kind::heading, "Root finders and limits"},
        {Kind::body,
         "ROOTI x = expression finds, once at the start, the x that makes the expression 0; ROOTS "
         "does the same at every step. The unknown needs both limits, the range in which it is "
         "sought; GUESS gives the value to start from. Unknowns that depend on each other are solved "
         "together. On any other variable, LIMIT keeps its value within the bounds."},
        {Kind::code,
         "ROOTI x = x^2 - 2\r"
         "GUESS x = 1\r"
         "LIMIT x >= 0\r"
         "LIMIT x <= 10",
         true},

        {Kind::heading, "What is shown"},
        {Kind::body,
         "DISPLAY a, b lists the variables that the program shows in its lists of variables and "
         "parameters, besides the run's settings; without any DISPLAY equation every variable is "
         "shown."},

        {Kind::heading, "Reactions"},
        {Kind::body,
         "A reaction object in the equations stands for the equations it generates: for reaction 1, "
         "A + B <--> C, its rate by mass action RXN1 = K1f*A*B - K1r*C, the constants K1f and K1r, "
         "and the INIT and d/dt equations of its substances. Saving the equations as text writes "
         "those equations in its place."},

        {Kind::heading, "Errors and finding text"},
        {Kind::body,
         "Model > Compile checks the equations; when something is wrong, the text at fault is "
         "selected in the equations window and a message says what is wrong. Edit > Find, Find "
         "Again and Replace search the text (Entire word and Wrap around as you choose), and "
         "Balance selects the brackets around the selection; choose it again for the next pair out."},
    };
    // Returned by reference, so callers share the one static vector instead of copying it.
    return p;
}

}  // namespace

// The public entry to the list, for code outside this file such as the tests that compile the
// whole-model blocks. It hands out the same static vector that HelpText walks.
const std::vector<HelpParagraph>& equation_help_paragraphs() { return paragraphs(); }

// Returns a fresh vector by value on each call, so the caller may change it freely.
std::vector<std::string> equation_help_functions() {
    // The fifty names in the order the Functions paragraphs give them: mathematics, many
    // arguments, time, memory, random numbers, then material. Nothing here ties this list to the
    // prose, so the two are kept in step by hand.
    return {"abs",      "sqrt",      "exp",         "logn",    "log10",       "sin",     "cos",
            "tan",      "arcsin",    "arccos",      "arctan",  "sinh",        "cosh",    "tanh",
            "arcsinh",  "arccosh",   "arctanh",     "erf",     "erfc",        "gammaln", "int",
            "round",    "mod",       "pi",          "min",     "max",         "sum",     "mean",
            "arraysum", "arraymean", "arraystddev", "step",    "squarepulse", "pulse",   "switch",
            "stepsize", "init",      "delay",       "netflow", "random",      "normal",  "binomial",
            "poisson",  "conveyor",  "outflow",     "oven",    "ostate",      "queue",   "qpop",
            "qpops"};
}

// Turns the paragraphs into one styled text: a single string with a list of runs, where each run
// records the offset at which a style begins. Title, heading, body and code each get their own
// style, and the separators between paragraphs are added in the body style.
text::Scrap EquationHelp::HelpText() {
    // The title is Helvetica bold at 20 point in black; headings are Helvetica bold at 15 point in
    // a colour given as an RGBColor with 16-bit channels.
    text::Style title{gfx::font::helvetica, gfx::face::bold, 20, gfx::kBlack};
    text::Style heading{gfx::font::helvetica, gfx::face::bold, 15,
                        gfx::RGBColor{0x1A1A, 0x3A3A, 0x6A6A}};
    // Body text uses the application font, plain (face 0), at 12 point. Code uses Monaco at the
    // same size; it is a fixed-width face, so the spaced columns of the run-settings block keep
    // their alignment.
    text::Style body{gfx::font::application, 0, 12, gfx::kBlack};
    text::Style code{gfx::font::monaco, 0, 12, gfx::RGBColor{0x2424, 0x4848, 0x2424}};
    // s starts empty and grows only through add, so its length is always the offset where the next
    // run would begin.
    text::Scrap s;
    // add records a run at the current end, then appends the text, so each run covers everything
    // up to the next run's start. Example: the title adds "The Equation Language" plus two
    // returns, 23 characters, so the body run after it starts at 23.
    auto add = [&](const text::Style& st, const std::string& t) {
        s.runs.push_back(text::Scrap::Run{s.length(), st});
        s.text += t;
    };
    // first keeps a separator off the very top, so the title is the first character of the text.
    bool first = true;
    // Traced for a heading that follows a code block: the block ends with its own \r and a body
    // \r, and the heading adds one more \r before itself, so two empty lines stand above it. A
    // heading after body text gets one empty line.
    for (const HelpParagraph& p : paragraphs()) {
        // A blank line before each heading and around code; one return after everything.
        if (!first && (p.kind == Kind::heading || p.kind == Kind::code)) add(body, "\r");
        first = false;
        // Every kind ends with at least one \r, so each paragraph starts on a fresh line.
        switch (p.kind) {
        // Only the title is followed by an empty line of its own, in the title style, since a body
        // paragraph adds nothing before itself.
        case Kind::title: add(title, p.text + "\r\r"); break;
        case Kind::heading: add(heading, p.text + "\r"); break;
        case Kind::body: add(body, p.text + "\r"); break;
        // A code block's text already holds \r between its lines. The trailing \r ends its last
        // line, and the body \r added after it gives the empty line below the block.
        case Kind::code:
            add(code, p.text + "\r");
            add(body, "\r");
            break;
        }
    }
    // One run is pushed per add call, so consecutive separators and paragraphs each have their own
    // run. Normalize is applied once, to the finished scrap, before it is returned.
    s.Normalize();
    return s;
}

}  // namespace tolvane
