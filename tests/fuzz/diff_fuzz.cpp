// Compiled equals interpreted: turns the input into a model (model_gen.h; an input whose first
// byte is '#' is model text itself after its first line, as the seeds from the differential
// table are), builds it once with generated code and once without, and runs both with every
// integration method, with and without the floating-point stop, and with the stop but without an
// observer (where a compiled run tests the flags once per output row and replays a row whose
// steps raised one). Every stored value is compared bit for bit (all NaNs equal): the results,
// the data area and the stateful records at every poll of the observer and at the end
// (tests/engine/gen/diff_snapshot.h), the counted flags, what the run reports and the text of any
// error. A difference aborts with the model and the first differing values.
//
// The stiff method's compiled runs are made once more with its Jacobian formed column by column
// over every entry (engine/stiffmat.h), then once more by groups of columns, and the last two are
// compared in the same way, flags and all: each starts from what a run of the other left in the
// data area's trial values, which a run's first steps may see.
//
// Only the differences of the closed list in engine/gen/codegen.h are let through: a model with
// AND or OR ("both operands") is compared without the floating-point stop and without its flags;
// one with an IF whose condition is not a comparison, AND or OR ("NaN condition": the condition
// may be NaN) is not compared; the generator writes no such condition. "quiet flags" concern flags that are not counted.
// Nor is a model with a random function called without its seed: such a generator is seeded from
// its own address and a process-wide counter, so any two runs differ, interpreted or compiled.
//
// An input that builds no model on either side is kept out of the corpus, so that the time goes
// to models that are compared: what the parser and the linker refuse is the parser's target's
// (parser_fuzz.cpp).
#include <cctype>
#include <cfenv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/fpex.h"
#include "engine/imethod.h"
#include "engine/model.h"
#include "engine/rootfind.h"
#include "engine/stiffmat.h"
#include "engine/xerr.h"
#include "tests/engine/gen/diff_snapshot.h"
#include "tests/fuzz/model_gen.h"
#include "tests/fuzz/reject.h"

using namespace tolvane;

namespace {

using difftest::snapshot;

// What the model text uses of the closed list.
struct allowed {
    bool both_operands = false;  // AND, OR
    bool nan_condition = false;  // an IF whose condition may be NaN
    bool unseeded = false;       // random, normal, binomial or poisson without its seed
};

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '\'' || static_cast<unsigned char>(c) >= 0x80;
}

// The words of the text, upper-cased, with their positions.
struct word_at {
    std::string w;
    size_t pos;
};

std::vector<word_at> words(const std::string& t) {
    std::vector<word_at> r;
    for (size_t i = 0; i < t.size();) {
        if (!word_char(t[i])) {
            ++i;
            continue;
        }
        const size_t b = i;
        std::string w;
        while (i < t.size() && word_char(t[i])) w += static_cast<char>(std::toupper(t[i++]));
        r.push_back({w, b});
    }
    return r;
}

// The number of arguments of the call whose name ends before from: 0 when no parenthesis follows.
int arguments(const std::string& t, size_t from) {
    while (from < t.size() && std::isspace(static_cast<unsigned char>(t[from]))) ++from;
    if (from >= t.size() || t[from] != '(') return 0;
    int depth = 0, n = 1;
    for (size_t i = from; i < t.size(); ++i) {
        if (t[i] == '(' || t[i] == '[')
            ++depth;
        else if (t[i] == ')' || t[i] == ']') {
            if (--depth == 0) break;
        } else if (t[i] == ',' && depth == 1)
            ++n;
    }
    return n;
}

// A condition is never NaN when a comparison, AND or OR is its outermost operator: the text from
// IF to its THEN holds =, <, >, AND or OR outside any parentheses and brackets (the only looser
// forms, a nested IF or GRAPH, count as a possible NaN). A random function goes without its seed
// when its call has fewer arguments than the form with the seed.
allowed uses(const std::string& t) {
    allowed a;
    for (const word_at& w : words(t)) {
        if (w.w == "AND" || w.w == "OR") a.both_operands = true;
        int seeded = 0;  // arguments with the seed
        if (w.w == "RANDOM" || w.w == "NORMAL" || w.w == "BINOMIAL") seeded = 3;
        if (w.w == "POISSON") seeded = 2;
        if (seeded && arguments(t, w.pos + w.w.size()) < seeded) a.unseeded = true;
        if (w.w != "IF") continue;
        int depth = 0;
        bool compared = false, ended = false;
        for (size_t i = w.pos + 2; i < t.size() && !ended; ++i) {
            const char c = t[i];
            if (c == '(' || c == '[')
                ++depth;
            else if (c == ')' || c == ']')
                --depth;
            else if (depth == 0 && (c == '=' || c == '<' || c == '>'))
                compared = true;
            else if (depth == 0 && word_char(c) && !word_char(t[i - 1])) {
                size_t e = i;
                std::string x;
                while (e < t.size() && word_char(t[e]))
                    x += static_cast<char>(std::toupper(t[e++]));
                if (x == "THEN")
                    ended = true;
                else if (x == "AND" || x == "OR")
                    compared = true;
                else if (x == "IF" || x == "GRAPH")
                    compared = false, ended = true;
                i = e - 1;
            }
        }
        if (!compared || !ended) a.nan_condition = true;
    }
    return a;
}

// One run of one side.
struct outcome {
    matrix<result_t> results;
    model::run_info info;
    bool done = false;
    std::string error;
    std::vector<snapshot> polls;
    snapshot end;
};

outcome run(model& m, int method, bool xstop, bool observed) {
    outcome o;
    m.set_imethod(method);
    m.set_xstop(xstop);
    difftest::recorder rec(m, 16);  // 16 polls: steps, or attempts at one
    if (observed) m.set_notify(&rec);
    std::feclearexcept(FE_ALL_EXCEPT);
    try {
        o.done = m.run(o.results, o.info, false);
    } catch (const xerr& e) {
        o.error = e.what();
    }
    o.end.take(m);
    o.end.flags = std::fetestexcept(difftest::counted);
    o.end.error = o.error;
    std::feclearexcept(FE_ALL_EXCEPT);
    fpex::reset();
    m.set_notify(nullptr);
    o.polls = std::move(rec.polls);
    return o;
}

[[noreturn]] void report(const std::string& text, const std::string& where,
                         const std::string& what) {
    std::fprintf(stderr, "\nruns differ (%s):%s\n---- model ----\n%s\n---------------\n",
                 where.c_str(), what.c_str(), text.c_str());
    std::abort();
}

// The names of the two runs compared.
struct sides {
    const char* first = "interpreted";
    const char* second = "compiled";
};

void compare(const std::string& text, const model& m, const std::string& where, outcome& in,
             outcome& co, bool with_flags, sides names = {}) {
    const std::string first = names.first, second = names.second;
    if (!with_flags) {
        for (outcome* o : {&in, &co}) {
            o->info.fpex = 0;
            o->end.flags = 0;
            for (snapshot& s : o->polls) s.flags = 0;
        }
    }
    if (in.error != co.error || in.done != co.done || in.info.steps != co.info.steps ||
        in.info.fpex != co.info.fpex)
        report(text, where,
               "\n  " + first + ": error \"" + in.error + "\", done " + std::to_string(in.done) +
                   ", steps " + std::to_string(in.info.steps) + ", flags " +
                   std::to_string(in.info.fpex) + "\n  " + second + ": error \"" + co.error +
                   "\", done " + std::to_string(co.done) + ", steps " +
                   std::to_string(co.info.steps) + ", flags " + std::to_string(co.info.fpex));
    if (in.polls.size() != co.polls.size())
        report(text, where,
               "\n  polls: " + first + " " + std::to_string(in.polls.size()) + ", " + second + " " +
                   std::to_string(co.polls.size()));
    for (size_t k = 0; k < in.polls.size(); ++k) {
        const std::string d = difftest::differences(&m, in.polls[k], co.polls[k]);
        if (!d.empty()) report(text, where + ", poll " + std::to_string(k + 1), d);
    }
    if (const std::string d = difftest::differences(&m, in.end, co.end); !d.empty())
        report(text, where + ", end", d);
    const auto& a = in.results;
    const auto& b = co.results;
    if (a.nrows() != b.nrows() || a.ncols() != b.ncols())
        report(text, where, "\n  result sizes differ");
    for (int r = 0; r < a.nrows(); ++r)
        for (int c = 0; c < a.ncols(); ++c)
            if (!test::same(a[r][c], b[r][c]))
                report(text, where,
                       "\n  result row " + std::to_string(r) + " column " + std::to_string(c) +
                           ": " + first + " " + test::show(a[r][c]) + ", " + second + " " +
                           test::show(b[r][c]));
}

std::unique_ptr<model> build(const std::string& text, bool compiled, std::string& error) {
    static NullModelClient client;
    try {
        auto m = difftest::build(text, client, compiled);
        for (int i = 0; i < m->nsym(); ++i) m->isym(i).set_result();
        return m;
    } catch (const xerr& e) {
        error = e.what();
    }
    fpex::reset();
    return nullptr;
}

// Counts for the report of a long run, printed when the process ends.
struct counts {
    long inputs = 0, built = 0, nan_condition = 0, unseeded = 0, no_model = 0, both_operands = 0,
         runs = 0;
    ~counts() {
        std::fprintf(stderr,
                     "diff_fuzz: %ld inputs, %ld models built and compared (%ld with AND or OR), "
                     "%ld runs compared; not compared: %ld with a condition that may be NaN, %ld "
                     "with a random function without its seed, %ld that build no model (kept out "
                     "of the corpus)\n",
                     inputs, built, both_operands, runs, nan_condition, unseeded, no_model);
    }
} tally;

}  // namespace

constexpr int stiff_states_at_most = 128;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::input_begins();
    if (size > 4096) return 0;
    symbol::max_elements = 64;
    RootFinder::max_starts = 10;  // a solve that fails stays cheap, on both sides alike
    // So does a custom DT that rejects every try of a step (100,000 tries of a fourth-order step
    // take seconds in this build); the models made here accept a step within a try or two or never.
    model::max_rejections = 100;
    std::string text;
    if (size > 0 && data[0] == '#') {
        text.assign(reinterpret_cast<const char*>(data), size);
        text.erase(0, text.find('\n') == std::string::npos ? size : text.find('\n') + 1);
    } else {
        text = fuzz::model_gen(data, size).make();
    }
    ++tally.inputs;
    const allowed a = uses(text);
    if (a.nan_condition) {
        ++tally.nan_condition;
        return 0;
    }

    std::string ein, eco;
    std::unique_ptr<model> in = build(text, false, ein);
    std::unique_ptr<model> co = build(text, true, eco);
    if (ein != eco)
        report(text, "building", "\n  interpreted \"" + ein + "\", compiled \"" + eco + "\"");
    if (!in) {
        ++tally.no_model;
        return fuzz::reject();
    }
    if (!co->has_code()) report(text, "building", "\n  no generated code");
    if (a.unseeded) {
        ++tally.unseeded;
        return 0;
    }
    ++tally.built;
    tally.both_operands += a.both_operands;

    // The runs without an observer are bounded by the model's settings (a few hundred steps) and
    // by the tries of one step given above.
    struct setting {
        bool xstop, observed;
        const char* name;
    };
    const setting settings[] = {{false, true, ", no stop"},
                                {true, true, ", floating-point stop"},
                                {true, false, ", floating-point stop, no observer"}};
    for (int method = 0; method < model::iml.size(); ++method)
        for (const setting& st : settings) {
            if (st.xstop && a.both_operands) continue;
            // A step of the stiff method costs a trial step per state value and a decomposition
            // of n^3 / 3 products, which this build's instrumentation makes a hundred times
            // dearer: past stiff_states_at_most state values (known from the runs before it, the
            // stiff method being the last), one input's four stiff runs took tens of seconds.
            if (model::iml.get(method)->variable_step == &IMethod::stiff &&
                in->get_nstate() > stiff_states_at_most)
                continue;
            const std::string where =
                std::string("method ") + model::iml.get(method)->name + st.name;
            outcome oi = run(*in, method, st.xstop, st.observed);
            outcome oc = run(*co, method, st.xstop, st.observed);
            if (model::iml.get(method)->variable_step == &IMethod::stiff) {
                stiff_matrix::set_groups_from(INT_MAX);
                outcome columns = run(*co, method, st.xstop, st.observed);
                stiff_matrix::set_groups_from(0);  // the models are small
                outcome groups = run(*co, method, st.xstop, st.observed);
                stiff_matrix::set_groups_from(stiff_matrix::default_groups_from);
                compare(text, *co, where + ", Jacobian", columns, groups, true,
                        sides{"by columns", "by groups"});
            }
            compare(text, *in, where, oi, oc, !a.both_operands);
            ++tally.runs;
        }
    return 0;
}
