// A grammar-driven generator of well-formed models: each byte of the input chooses one production
// of a small grammar of the equation language (an exhausted input always chooses the first, which
// is the shortest), so almost every input gives a model that compiles, and a small change of the
// input changes one part of the model.
//
// What it makes: the run settings; then equations in order, each reading only what was defined
// before it (converters form no cycle), reservoirs and difference equations also themselves:
// parameters with extreme values, scalar converters and long chains of them (each reading the
// ones just stored), arrays of one to three dimensions with full, overlapping, reversed and
// single-element equations, recurrences over their own elements and index ranges at the ends of
// the int range, FLOW and NEXT equations with INIT, LIMIT clauses, ROOTI and ROOTS groups,
// GRAPH tables, conveyors, ovens and queues, a custom DT. Expressions nest arithmetic, IF, min,
// max, calls and stateful built-ins while other values are live; indices range from the letters
// plus constants to constants near 2^31 and computed doubles; NaN and infinities appear as
// values.
//
// Every IF condition it writes is a comparison, so no condition is ever NaN. Size caps (symbols,
// elements, depth, text) keep the models small enough that a run is quick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::fuzz {

class model_gen {
public:
    model_gen(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    std::string make() {
        custom_dt_ = pick(6) == 5;
        out_ = "STARTTIME = 0 STOPTIME = " + one_of({"2", "1", "3", "0.5"}) +
               " DTMIN = 0.01 DTMAX = 0.5 TOLERANCE = 0.001 DTOUT = 0.5 ";
        if (!custom_dt_) out_ += "DT = " + one_of({"0.25", "0.5", "1", "0.1"}) + " ";
        out_ += "\n";
        while (n_ > 0 && syms_.size() < max_syms && out_.size() < max_text) statement();
        if (custom_dt_) {
            const std::string c = cond(2, here(false));
            const std::string then_dt = one_of({"0.25", "0.5", "0.125"});
            const std::string else_dt = one_of({"0.125", "0.1"});
            out_ +=
                "INIT DT = 0.25 NEXT DT = IF " + c + " THEN " + then_dt + " ELSE " + else_dt + "\n";
        }
        return out_;
    }

private:
    static constexpr size_t max_syms = 24;
    static constexpr size_t max_text = 6000;
    static constexpr int max_elements = 64;

    // Reservoirs (state_*) and difference equations (next_*) may read themselves; NETFLOW takes a
    // reservoir. A special symbol (conveyor, oven, queue) is read only through its own functions.
    enum kind { scalar, array, state_scalar, state_array, next_scalar, next_array, special };
    struct dim {
        long long lo, hi;  // as declared: lo <= hi
        long long count() const { return hi - lo + 1; }
    };
    struct sym {
        std::string name;
        kind k;
        std::vector<dim> dims;
    };
    // Where an expression stands: the index letters it may use, the symbols it may read (the
    // first `visible`), a symbol it may also read although it is being defined, and whether
    // stateful built-ins may stand there.
    struct ctx {
        int letters = 0;
        size_t visible = 0;
        int self = -1;
        bool stateful = false;
    };

    // ---- choosing ----

    // The operands of + are evaluated in no fixed order, and each choice takes the next byte: a
    // text made of several choices takes them into named locals, one statement each, so that an
    // input makes the same model whichever compiler built the generator.
    unsigned pick(unsigned k) {
        if (n_ == 0 || k <= 1) return 0;
        --n_;
        return *p_++ % k;
    }
    std::string one_of(std::initializer_list<const char*> xs) {
        return *(xs.begin() + pick(static_cast<unsigned>(xs.size())));
    }
    static std::string num(long long v) { return std::to_string(v); }

    // ---- statements ----

    void statement() {
        switch (pick(12)) {
        case 0: converter(); break;
        case 1: chain(); break;
        case 2:
        case 3: array_sym(false); break;
        case 4: reservoir(); break;
        case 5: array_sym(true); break;
        case 6: next_sym(); break;
        case 7: parameter(); break;
        case 8:
            // One group at most: a solve that fails costs many evaluations at every step.
            if (!root_group_) root_group();
            root_group_ = true;
            break;
        case 9: stock_and_flow(); break;
        case 10: graph_sym(); break;
        case 11: huge_array(); break;
        }
        out_ += "\n";
    }

    std::string new_name() { return "v" + std::to_string(syms_.size()); }

    ctx here(bool stateful = true) {
        ctx c;
        c.visible = syms_.size();
        c.stateful = stateful;
        return c;
    }

    void parameter() {
        const std::string name = new_name();
        out_ += name + " = " +
                one_of({"3", "100", "0.5", "-2", "2147483647", "1e308", "(0/0)", "(1/0)", "-0",
                        "1e-310", "(-1/0)", "7"});
        syms_.push_back({name, scalar, {}});
    }

    void converter() {
        const std::string name = new_name();
        const ctx before = here(false);
        out_ += name + " = " + expr(3, here());
        syms_.push_back({name, scalar, {}});
        limits(name, before);
    }

    // Converters reading the ones just before them: each stored value is read again at once.
    void chain() {
        const int n = 3 + static_cast<int>(pick(8));
        for (int k = 0; k < n && syms_.size() < max_syms; ++k) {
            const std::string name = new_name();
            const ctx c = here(false);
            std::string e;
            if (syms_.empty() || syms_.back().k != scalar) {
                e = expr(2, c);
            } else {
                const std::string& prev = syms_.back().name;
                const std::string op = one_of({"*", "+", "-", "/"});
                e = prev + " " + op + " " + expr(1, c);
                if (pick(2)) {
                    const std::string op2 = one_of({"+", "-"});
                    e = "(" + e + ") * " + prev + " " + op2 + " " + scalar_ref(c);
                }
            }
            out_ += name + " = " + e + " ";
            syms_.push_back({name, scalar, {}});
        }
    }

    void reservoir() {
        const std::string name = new_name();
        const size_t index = syms_.size();
        syms_.push_back({name, state_scalar, {}});
        ctx c = here();
        c.visible = index;
        c.self = static_cast<int>(index);
        const std::string flow = expr(3, c);
        out_ += "FLOW " + name + " = " + flow + " INIT " + name + " = " + init_value() + " ";
        limits(name, ctx{0, index, -1, false});
    }

    void next_sym() {
        const std::string name = new_name();
        const size_t index = syms_.size();
        const bool arr = pick(3) == 2;
        const std::vector<dim> dims = arr ? std::vector<dim>{small_dim()} : std::vector<dim>{};
        syms_.push_back({name, arr ? next_array : next_scalar, dims});
        ctx c = here();
        c.visible = index;
        c.self = static_cast<int>(index);
        c.letters = arr ? 1 : 0;
        const std::string lhs = name + (arr ? box(dims) : "");
        const std::string next = expr(3, c);
        out_ += "NEXT " + lhs + " = " + next + " INIT " + lhs + " = " + init_value(c.letters) + " ";
    }

    std::string init_value(int letters = 0) {
        switch (pick(5)) {
        case 0: return "1";
        case 1: return "0";
        case 2: return letters ? "i * 0.5" : "2.5";
        case 3: return "(0/0)";
        default: return "-3";
        }
    }

    void limits(const std::string& name, const ctx& c) {
        switch (pick(4)) {
        case 1: out_ += " LIMIT " + name + " >= " + expr(1, c); break;
        case 2: out_ += " LIMIT " + name + " <= " + expr(1, c); break;
        case 3: {
            const std::string low = expr(1, c);
            out_ += " LIMIT " + name + " >= " + low + " LIMIT " + name + " <= " + expr(1, c);
            break;
        }
        }
    }

    dim small_dim() {
        const long long lo = pick(3) == 2 ? -2 : static_cast<long long>(pick(2));
        return {lo, lo + static_cast<long long>(pick(5))};
    }

    std::vector<dim> dims_for(int nd) {
        std::vector<dim> dims;
        long long total = 1;
        for (int d = 0; d < nd; ++d) {
            dim x = small_dim();
            while (total * x.count() > max_elements) --x.hi;
            total *= x.count();
            dims.push_back(x);
        }
        return dims;
    }

    // [lo..hi, ...] over the whole box, some ranges reversed.
    std::string box(const std::vector<dim>& dims) {
        std::string s = "[";
        for (size_t d = 0; d < dims.size(); ++d) {
            if (d) s += ", ";
            s += pick(4) == 3 ? num(dims[d].hi) + ".." + num(dims[d].lo)
                              : num(dims[d].lo) + ".." + num(dims[d].hi);
        }
        return s + "]";
    }

    // One equation's left-hand indices: the whole box, a part of it, or single elements.
    std::string part(const std::vector<dim>& dims) {
        std::string s = "[";
        for (size_t d = 0; d < dims.size(); ++d) {
            if (d) s += ", ";
            const dim x = dims[d];
            const long long mid =
                x.lo + static_cast<long long>(pick(static_cast<unsigned>(x.count())));
            switch (pick(4)) {
            case 0: s += num(x.lo) + ".." + num(x.hi); break;
            case 1: s += num(x.lo) + ".." + num(mid); break;
            case 2: s += num(x.hi) + ".." + num(mid); break;
            default: s += num(mid); break;
            }
        }
        return s + "]";
    }

    // An array with one to three equations; a reservoir array has its INIT over the whole box.
    void array_sym(bool state) {
        const std::string name = new_name();
        const size_t index = syms_.size();
        const unsigned two = pick(5) / 3;
        const int nd = 1 + static_cast<int>(two + pick(5) / 4);
        const std::vector<dim> dims = dims_for(nd);
        syms_.push_back({name, state ? state_array : array, dims});
        equations(name, index, dims, state);
    }

    void equations(const std::string& name, size_t index, const std::vector<dim>& dims,
                   bool state) {
        ctx c = here();
        c.visible = index;
        c.self = static_cast<int>(index);
        c.letters = static_cast<int>(dims.size());
        if (state) {
            const std::string whole = box(dims);
            out_ += "FLOW " + name + whole + " = " + expr(3, c) + " ";
            if (pick(2)) {
                const std::string some = part(dims);
                out_ += "FLOW " + name + some + " = " + expr(2, c) + " ";
            }
            const std::string init_box = box(dims);
            out_ += "INIT " + name + init_box + " = " + init_value(c.letters);
        } else {
            const int n = 1 + static_cast<int>(pick(3));
            for (int k = 0; k < n; ++k) {
                const std::string lhs = k == 0 ? box(dims) : part(dims);
                out_ += name + lhs + " = " + (pick(5) == 4 ? graph(c) : expr(3, c)) + " ";
            }
        }
        limits(name, ctx{0, index, -1, false});
    }

    // An array whose indices lie at one end of the int range.
    void huge_array() {
        const std::string name = new_name();
        const size_t index = syms_.size();
        const long long count = 1 + pick(8);
        const bool top = pick(2) == 0;
        const long long lo = top ? 2147483647LL - count + 1 - pick(3) : -2147483648LL + pick(3);
        const std::vector<dim> dims{{lo, lo + count - 1}};
        syms_.push_back({name, array, dims});
        equations(name, index, dims, false);
    }

    // A group whose solve succeeds quickly: a failed solve tries a thousand starting points at
    // every evaluation. The unknown equals an expression clamped to the double range (a NaN
    // clamps too), or is the root of a quadratic inside its limits.
    void root_group() {
        const std::string name = new_name();
        const ctx c = here(false);
        syms_.push_back({name, scalar, {}});
        const std::string kind = one_of({"ROOTI ", "ROOTS "});
        if (pick(2)) {
            out_ += kind + name + " = " + name + " - max(-1e300, min(1e300, " + expr(2, c) +
                    ")) GUESS " + name + " = 1 LIMIT " + name + " >= -1e301 LIMIT " + name +
                    " <= 1e301";
        } else {
            out_ += kind + name + " = " + name + " * " + name + " - " +
                    one_of({"2", "(TIME + 1)", "0.25"}) + " GUESS " + name + " = 1 LIMIT " + name +
                    " >= 0 LIMIT " + name + " <= 10";
        }
    }

    // A conveyor, oven or queue and the scalars that read it.
    void stock_and_flow() {
        const std::string name = new_name();
        const ctx c = here(false);
        std::vector<std::string> readers;
        switch (pick(3)) {
        case 0: {
            const std::string in = expr(2, c);
            const std::string transit = one_of({"0.75", "0.5", "1"});
            out_ += name + " = conveyor(" + in + ", " + transit + (pick(2) ? ", 3" : "") + ")";
            readers = {"outflow(" + name + ")", "maxinflow(" + name + ")"};
            break;
        }
        case 1: {
            const std::string in = expr(2, c);
            const std::string cook = one_of({"2", "1"});
            out_ += name + " = oven(" + in + ", 0.5, " + cook + (pick(2) ? ", 2" : "") + ")";
            readers = {"ostate(" + name + ")", "outflow(" + name + ")", "maxinflow(" + name + ")"};
            break;
        }
        default: {
            const std::string in = expr(2, c);
            const std::string priority = one_of({"0", "1"});
            out_ += name + " = queue(" + in + ", " + priority + (pick(2) ? ", 3" : "") + ")";
            readers = {"qpop(" + name + ", " + one_of({"10", "1", "2.5"}) + ", 4)",
                       "qpops(" + name + ", 2.5, 1)"};
            break;
        }
        }
        syms_.push_back({name, special, {}});
        for (const std::string& r : readers) {
            if (pick(3) == 2) continue;
            out_ += " " + new_name() + " = " + r;
            syms_.push_back({new_name(), scalar, {}});
        }
    }

    void graph_sym() {
        const std::string name = new_name();
        out_ += name + " = " + graph(here(false));
        syms_.push_back({name, scalar, {}});
    }

    std::string graph(const ctx& c) {
        const std::string x = expr(2, c);
        return "GRAPH(" + x + ") " +
               one_of({"(0, 0) (1, 2) (1.5, -1) (3, 1)", "(0, 0), (10, 100)", "(-1, 5) (2, 5)",
                       "(1, 1) (3, 9) (5, 25)"});
    }

    // ---- expressions ----

    bool readable(size_t s, const ctx& c) const {
        return (s < c.visible || static_cast<int>(s) == c.self) && syms_[s].k != special;
    }

    // Any readable symbol: a scalar by name, an array element; a constant when there is none.
    std::string scalar_ref(const ctx& c) {
        std::vector<size_t> ok;
        for (size_t s = 0; s < syms_.size(); ++s)
            if (readable(s, c)) ok.push_back(s);
        if (ok.empty()) return one_of({"TIME", "2", "DT"});
        const sym& s = syms_[ok[pick(static_cast<unsigned>(ok.size()))]];
        if (s.dims.empty()) return s.name;
        std::string r = s.name + "[";
        for (size_t d = 0; d < s.dims.size(); ++d) r += (d ? ", " : "") + index(s.dims[d], c);
        return r + "]";
    }

    // An index into a dimension declared lo..hi.
    std::string index(const dim& x, const ctx& c) {
        const std::string letter = c.letters ? std::string(1, "ijk"[pick(c.letters)]) : "";
        switch (pick(10)) {
        case 0: return num(x.lo + static_cast<long long>(pick(static_cast<unsigned>(x.count()))));
        case 1:
            if (letter.empty()) break;
            return letter;
        case 2: {
            if (letter.empty()) break;
            const std::string op = one_of({"+", "-"});
            return letter + " " + op + " " + num(pick(3));
        }
        case 3:
            if (letter.empty()) break;
            // Onto the array's own range, and past its ends.
            return letter + " + " + num(x.lo - 1 + static_cast<long long>(pick(3)));
        case 4:
            return one_of({"2147483647", "-2147483648", "2147483646", "4294967297", "1e10",
                           "-2147483647", "2147483648"});
        case 5:
            if (letter.empty()) break;
            return letter + " * " + one_of({"1000000000", "2147483647", "-1000000000", "3"});
        case 6: return num(x.lo - 1 - pick(2));
        case 7: return num(x.hi + 1 + pick(2));
        case 8: return expr(1, c);
        default:
            if (letter.empty()) break;
            return "(" + letter + " + " + num(x.lo) + ") * " + num(1 + pick(2)) + " - " + num(x.lo);
        }
        return num(x.lo);
    }

    std::string number() {
        return one_of({"2", "1", "0.5", "3", "0", "1e308", "2147483647", "0.1", "(0/0)", "(1/0)",
                       "1e-310", "-4", "1e300 * 1e300", "7"});
    }

    std::string cond(int depth, const ctx& c) {
        const std::string left = expr(depth - 1, c);
        const std::string op = one_of({">", "<", "=", "<>", ">=", "<="});
        std::string r = left + " " + op + " " + expr(depth - 1, c);
        if (pick(40) == 39) {  // rare: AND and OR are compared without flags
            const std::string logic = one_of({"AND", "OR"});
            r = "(" + r + ") " + logic + " (" + cond(depth - 1, c) + ")";
        }
        return r;
    }

    std::string expr(int depth, const ctx& c) {
        if (depth <= 0 || out_.size() > max_text) {
            switch (pick(4)) {
            case 0: return scalar_ref(c);
            case 1: return number();
            case 2: return c.letters ? std::string(1, "ijk"[pick(c.letters)]) : "TIME";
            default: return scalar_ref(c);
            }
        }
        const int d = depth - 1;
        switch (pick(16)) {
        case 0: return scalar_ref(c);
        case 1:
        case 2: {
            const std::string left = expr(d, c);
            const std::string op = one_of({"+", "-", "*", "/", "^"});
            return "(" + left + " " + op + " " + expr(d, c) + ")";
        }
        case 3: {
            const std::string a = expr(d, c);
            const std::string b = expr(d, c);
            return a + " * " + b + " + " + expr(d, c);
        }
        case 4: {
            const std::string test = cond(depth, c);
            const std::string then_value = expr(d, c);
            return "(IF " + test + " THEN " + then_value + " ELSE " + expr(d, c) + ")";
        }
        case 5: {
            const std::string f = one_of({"max(", "min("});
            const std::string a = expr(d, c);
            std::string r = f + a + ", " + expr(d, c);
            if (pick(3) == 2) r += ", " + expr(d, c);
            return r + ")";
        }
        case 6: {
            const std::string f = one_of({"sin(", "cos(", "sqrt(", "abs(", "exp(", "logn(", "int(",
                                          "round(", "arctan(", "tan(", "log10(", "erf("});
            return f + expr(d, c) + ")";
        }
        case 7: {
            const std::string f = one_of({"mod(", "sum(", "mean(", "switch(", "step("});
            const std::string a = expr(d, c);
            return f + a + ", " + expr(d, c) + ")";
        }
        case 8: return "-" + scalar_ref(c);
        case 9: return number();
        case 10: return "(" + cond(depth, c) + ")";
        case 11: return stateful(d, c);
        case 12: return aggregate(c);
        case 13: return one_of({"pi", "stepsize", "TIME", "DT"});
        case 14: {
            const std::string ref = scalar_ref(c);
            const std::string op = one_of({"*", "+", "-"});
            return ref + " " + op + " (" + expr(d, c) + ")";
        }
        default: {
            const std::string a = scalar_ref(c);
            return a + " * " + scalar_ref(c);
        }
        }
    }

    std::string stateful(int d, const ctx& c) {
        if (!c.stateful) return expr(d, c);
        switch (pick(5)) {
        case 0: {
            const std::string x = expr(d, c);
            return "delay(" + x + ", " + one_of({"0.5", "1", "0.25"}) + ")";
        }
        case 1: {
            const std::string x = expr(d, c);
            return "delay(" + x + ", 0.5, " + number() + ")";
        }
        case 2: return "init(" + expr(d, c) + ")";
        case 3: return "random(0, 1, " + num(1 + pick(9)) + ")";
        default: return "pulse(2, " + one_of({"0.5", "0"}) + ", 1)";
        }
    }

    // NETFLOW of a reservoir, or a whole-array function.
    std::string aggregate(const ctx& c) {
        std::vector<size_t> ok;
        for (size_t s = 0; s < c.visible && s < syms_.size(); ++s)
            if (syms_[s].k != special) ok.push_back(s);
        if (ok.empty()) return number();
        const sym& s = syms_[ok[pick(static_cast<unsigned>(ok.size()))]];
        if (s.k == state_scalar && s.dims.empty()) return "NETFLOW(" + s.name + ")";
        if (s.dims.empty()) return s.name;
        if (s.k == state_array && pick(2)) {
            std::string r = "NETFLOW(" + s.name + "[";
            for (size_t d = 0; d < s.dims.size(); ++d) r += (d ? ", " : "") + index(s.dims[d], c);
            return r + "])";
        }
        return one_of({"arraysum(", "arraymean(", "arraystddev("}) + s.name + "[*])";
    }

    const uint8_t* p_;
    size_t n_;
    std::string out_;
    std::vector<sym> syms_;
    bool custom_dt_ = false;
    bool root_group_ = false;
};

}  // namespace tolvane::fuzz
