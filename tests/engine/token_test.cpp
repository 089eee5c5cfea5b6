/*
 * Checks the tokenizer against tables of expected tokens and expected errors. Each case text is
 * read through drain, which peeks at the first unconsumed token and flushes it until the
 * end-of-input token appears. Each token's kind, offset and length are then compared, along with
 * its text or numeric value. Further tests cover the look-ahead ring reached through operator[]
 * and flush, number conversion matching atof bit for bit whatever the process locale, the keyword
 * table's order and case-insensitive lookup, and the identifier-start table. Some cases apply to
 * only one build flavour, selected by kalvex_build.
 */
#include "engine/token.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// Expected value for overflowing literals such as 1e999, for the inf keyword, and for the desktop
// build's infinity byte.
constexpr double inf = std::numeric_limits<double>::infinity();

enum class only { both, tolvane, kalvex };

// Decides whether a case applies to this build: both always runs, kalvex only when kalvex_build is
// true, and tolvane only when it is false. For example, a tolvane case in a kalvex build gives
// (false == true), which is false, so the case is skipped.
bool runs_here(only o) { return o == only::both || (o == only::kalvex) == kalvex_build; }

// One expected token; text is checked for identifiers and dataset names, value for numbers.
struct tk {
    token::kind_t kind;
    // Offset of the token's first character, counted from where the tokenizer began reading the
    // stream.
    int pos;
    int len;
    std::string text;
    // Compared only for number tokens; every other kind leaves it at 0.
    double value = 0;
};

tk I(const char* text, int pos, int len) { return {token::ident, pos, len, text}; }
tk D(const char* text, int pos, int len) { return {token::dsname, pos, len, text}; }
tk N(double v, int pos, int len) { return {token::number, pos, len, "", v}; }
tk K(token::kind_t kind, int pos, int len) { return {kind, pos, len, ""}; }
// The end-of-input token has length 0 and sits just past the last character.
tk E(int pos) { return {token::eof, pos, 0, ""}; }

// Comma as decimal point and semicolon as list separator: the case "f(1,5;,25;7)" yields 1.5,
// listsep, 0.25, listsep and 7.
const tokenizer::locale comma_decimal{',', ';'};

struct token_case {
    const char* name;
    std::string text;
    // Tokenizer flag bits; a few cases pass plain numbers instead of the named Z:: constants.
    int flags;
    // Null selects the default locale, with a point as decimal mark and a comma as list separator.
    const tokenizer::locale* loc;
    std::vector<tk> want;  // up to and including the end of input
    only where = only::both;
};

// Reads every token up to the end of input, consuming them one at a time.
std::vector<token> drain(const std::string& text, int flags, const tokenizer::locale* loc) {
    std::istringstream in(text);
    tokenizer tz(in, flags, loc);
    std::vector<token> out;
    for (;;) {
        // Index 0 peeks at the first unconsumed token, and flush(1) then consumes it.
        out.push_back(tz[0]);
        tz.flush(1);
        // A text of n characters holds at most n tokens plus the end of input. Once more than n +
        // 1 have been collected, the loop stops, so a tokenizer that never reports the end cannot
        // hang the test.
        if (out.back().kind == token::eof || out.size() > text.size() + 1) return out;
    }
}

TEST(Tokenizer, CaseTable) {
    using T = token;
    using Z = tokenizer;
    const token_case cases[] = {
        {"nested comments", "x{ a {b} c }y", 0, nullptr, {I("x", 0, 1), I("y", 12, 1), E(13)}},
        {"comment with line ends",
         "{c\r\nd}\n a",
         1,
         nullptr,
         {K(T::eol, 6, 1), I("a", 8, 1), E(9)}},
        {"semicolon comment skipped",
         "a ; note {\nb",
         0,
         nullptr,
         {I("a", 0, 1), I("b", 11, 1), E(12)}},
        {"semicolon comment keeps line end",
         "a ; note\nb",
         Z::f_lines,
         nullptr,
         {I("a", 0, 1), K(T::eol, 8, 1), I("b", 9, 1), E(10)}},
        {"semicolon comment to end", "a ;x", 0, nullptr, {I("a", 0, 1), E(4)}},
        {"CR LF is one line end",
         "a\r\nb\rc\n\rd",
         Z::f_lines,
         nullptr,
         {I("a", 0, 1), K(T::eol, 1, 2), I("b", 3, 1), K(T::eol, 4, 1), I("c", 5, 1),
          K(T::eol, 6, 1), K(T::eol, 7, 1), I("d", 8, 1), E(9)}},
        {"line ends are blanks by default",
         "a\r\n\rb\n",
         0,
         nullptr,
         {I("a", 0, 1), I("b", 4, 1), E(6)}},
        {"blanks", " \t\v\fa ", 0, nullptr, {I("a", 4, 1), E(6)}},
        {"empty input", "", 0, nullptr, {E(0)}},
        {"exponent",
         "2e-3 2E+3 4e2",
         0,
         nullptr,
         {N(0.002, 0, 4), N(2000, 5, 4), N(400, 10, 3), E(13)}},
        {"no exponent",
         "2e-3",
         Z::f_no_exponent,
         nullptr,
         {N(2, 0, 1), I("e", 1, 1), K(T::minus, 2, 1), N(3, 3, 1), E(4)}},
        {"exponent without digits",
         "1e 1e+x",
         0,
         nullptr,
         {N(1, 0, 2), N(1, 3, 3), I("x", 6, 1), E(7)}},
        {"leading and trailing points",
         ".5 1. 0.25",
         0,
         nullptr,
         {N(0.5, 0, 2), N(1, 3, 2), N(0.25, 6, 4), E(10)}},
        {"range between numbers",
         "1..5",
         0,
         nullptr,
         {N(1, 0, 1), K(T::range, 1, 2), N(5, 3, 1), E(4)}},
        {"second point starts a number", "1.5.2", 0, nullptr, {N(1.5, 0, 3), N(0.2, 3, 2), E(5)}},
        {"number then name",
         "3.14e2x 2a",
         0,
         nullptr,
         {N(314, 0, 6), I("x", 6, 1), N(2, 8, 1), I("a", 9, 1), E(10)}},
        {"huge and tiny",
         "1e999 1e-999 4e-324",
         0,
         nullptr,
         {N(inf, 0, 5), N(0, 6, 6), N(std::atof("4e-324"), 13, 6), E(19)}},
        {"inf keyword any case",
         "INF Inf inf",
         0,
         nullptr,
         {N(inf, 0, 3), N(inf, 4, 3), N(inf, 8, 3), E(11)}},
        {"infinity is a name",
         "infinity inf' Inf2",
         0,
         nullptr,
         {I("infinity", 0, 8), I("inf'", 9, 4), I("Inf2", 14, 4), E(18)}},
        {"apostrophes end names",
         "x' y''z _1",
         0,
         nullptr,
         {I("x'", 0, 2), I("y''", 3, 3), I("z", 6, 1), I("_1", 8, 2), E(10)}},
        {"keywords",
         "If THEN else AND or Not graph DISPLAY limit method",
         0,
         nullptr,
         {K(T::kw_if, 0, 2), K(T::kw_then, 3, 4), K(T::kw_else, 8, 4), K(T::kw_and, 13, 3),
          K(T::kw_or, 17, 2), K(T::kw_not, 20, 3), K(T::kw_graph, 24, 5), K(T::kw_display, 30, 7),
          K(T::kw_limit, 38, 5), K(T::kw_method, 44, 6), E(50)}},
        {"more keywords",
         "rename init flow next guess rooti roots",
         0,
         nullptr,
         {K(T::kw_rename, 0, 6), K(T::kw_init, 7, 4), K(T::kw_flow, 12, 4), K(T::kw_next, 17, 4),
          K(T::kw_guess, 22, 5), K(T::kw_rooti, 28, 5), K(T::kw_roots, 34, 5), E(39)}},
        {"operators",
         "+-*/**^=<><<=>>=()[]",
         0,
         nullptr,
         {K(T::plus, 0, 1), K(T::minus, 1, 1), K(T::times, 2, 1), K(T::divide, 3, 1),
          K(T::power, 4, 2), K(T::power, 6, 1), K(T::eq, 7, 1), K(T::ne, 8, 2), K(T::lt, 10, 1),
          K(T::le, 11, 2), K(T::gt, 13, 1), K(T::ge, 14, 2), K(T::lparen, 16, 1),
          K(T::rparen, 17, 1), K(T::lbracket, 18, 1), K(T::rbracket, 19, 1), E(20)}},
        {"default list separator",
         "f(a,b)",
         0,
         nullptr,
         {I("f", 0, 1), K(T::lparen, 1, 1), I("a", 2, 1), K(T::listsep, 3, 1), I("b", 4, 1),
          K(T::rparen, 5, 1), E(6)}},
        {"comma decimal",
         "f(1,5;,25;7)",
         0,
         &comma_decimal,
         {I("f", 0, 1), K(T::lparen, 1, 1), N(1.5, 2, 3), K(T::listsep, 5, 1), N(0.25, 6, 3),
          K(T::listsep, 9, 1), N(7, 10, 1), K(T::rparen, 11, 1), E(12)}},
        {"comma decimal range",
         "1..5",
         0,
         &comma_decimal,
         {N(1, 0, 1), K(T::range, 1, 2), N(5, 3, 1), E(4)}},
        {"dataset names",
         "#2004 #abc_1+#x",
         0,
         nullptr,
         {D("#2004", 0, 5), D("#abc_1", 6, 6), K(T::plus, 12, 1), D("#x", 13, 2), E(15)}},
        {"lone hash lenient", "# a", Z::f_lenient, nullptr, {D("#", 0, 1), I("a", 2, 1), E(3)}},
        {"invalid characters lenient",
         "a ! . } b",
         Z::f_lenient,
         nullptr,
         {I("a", 0, 1), K(T::invalid, 2, 1), K(T::invalid, 4, 1), K(T::invalid, 6, 1), I("b", 8, 1),
          E(9)}},
        {"no comments lenient",
         "{a};b",
         Z::f_lenient | Z::f_no_comments,
         nullptr,
         {K(T::invalid, 0, 1), I("a", 1, 1), K(T::invalid, 2, 1), K(T::invalid, 3, 1), I("b", 4, 1),
          E(5)}},
        {"semicolon separator without comments",
         "a;b",
         Z::f_no_comments,
         &comma_decimal,
         {I("a", 0, 1), K(T::listsep, 1, 1), I("b", 2, 1), E(3)}},
        {"unterminated comment lenient", "x{ a {b}", Z::f_lenient, nullptr, {I("x", 0, 1), E(8)}},
        {"dataset file row",
         "1\t-2.5\r\n3e1,",
         7,
         nullptr,
         {N(1, 0, 1), K(T::minus, 2, 1), N(2.5, 3, 3), K(T::eol, 6, 2), N(30, 8, 3),
          K(T::listsep, 11, 1), E(12)}},
        {"reaction reader flags",
         "2e3A+B -> C",
         12,
         nullptr,
         {N(2, 0, 1), I("e3A", 1, 3), K(T::plus, 4, 1), I("B", 5, 1), K(T::minus, 7, 1),
          K(T::gt, 8, 1), I("C", 10, 1), E(11)}},
        {"Mac Roman operators",
         "a\xAD"
         "b\xB2\xB3\xC9\xB0",
         0,
         nullptr,
         {I("a", 0, 1), K(T::ne, 1, 1), I("b", 2, 1), K(T::le, 3, 1), K(T::ge, 4, 1),
          K(T::range, 5, 1), N(inf, 6, 1), E(7)},
         only::tolvane},
        {"Mac Roman names",
         "\xE9t\xE9 $a @b x\x01y \x9F",
         0,
         nullptr,
         {I("\xE9t\xE9", 0, 3), I("$a", 4, 2), I("@b", 7, 2), I("x\x01y", 10, 3), I("\x9F", 14, 1),
          E(15)},
         only::tolvane},
        {"Mac Roman dataset name",
         "#\xE9t\xE9",
         0,
         nullptr,
         {D("#\xE9t\xE9", 0, 4), E(4)},
         only::tolvane},
        {"library: Mac Roman bytes are invalid",
         "a\xAD\xB0\xE9$@\x01",
         Z::f_lenient,
         nullptr,
         {I("a", 0, 1), K(T::invalid, 1, 1), K(T::invalid, 2, 1), K(T::invalid, 3, 1),
          K(T::invalid, 4, 1), K(T::invalid, 5, 1), K(T::invalid, 6, 1), E(7)},
         only::kalvex},
        {"library: inf keyword stays", "inf", 0, nullptr, {N(inf, 0, 3), E(3)}, only::kalvex},
    };
    // Exceptions are caught per case so that one throwing case is reported and the rest of the
    // table still runs.
    for (const token_case& c : cases) {
        if (!runs_here(c.where)) continue;
        SCOPED_TRACE(c.name);
        std::vector<token> got;
        try {
            got = drain(c.text, c.flags, c.loc);
        } catch (const xerr& e) {
            ADD_FAILURE() << "threw " << e.what();
            continue;
        }
        // A case may stop before the end of input.
        ASSERT_GE(got.size(), c.want.size());
        // Kind, offset and length are checked for every expected token. Text is checked only for
        // identifiers and dataset names, and value only for numbers. The values are compared
        // exactly, and inf equals inf.
        for (size_t i = 0; i < c.want.size(); ++i) {
            const tk& w = c.want[i];
            const token& g = got[i];
            SCOPED_TRACE("token " + std::to_string(i));
            EXPECT_EQ(g.kind, w.kind);
            EXPECT_EQ(g.pos, w.pos);
            EXPECT_EQ(g.len, w.len);
            if (w.kind == token::ident || w.kind == token::dsname) {
                EXPECT_EQ(g.text, w.text);
            }
            if (w.kind == token::number) {
                EXPECT_EQ(g.value, w.value);
            }
        }
        // An expected list ending in the end-of-input token must match the drained list in length,
        // so no extra tokens may appear before the end.
        if (c.want.back().kind == token::eof) {
            EXPECT_EQ(got.size(), c.want.size());
        }
    }
}

struct error_case {
    const char* name;
    std::string text;
    int flags;
    const tokenizer::locale* loc;
    const char* message;
    // A parse error carries an offset and length; -1 marks cases that throw a plain xerr instead,
    // such as asking for a token after the end of input.
    int pos;  // -1: a plain xerr without a place
    int len;
    only where = only::both;
};

TEST(Tokenizer, ErrorTable) {
    using Z = tokenizer;
    const error_case cases[] = {
        {"unterminated comment", "x{ a", 0, nullptr, "unterminated comment", 1, 3},
        {"unterminated nested comment", "x{ a {b} c", 0, nullptr, "unterminated comment", 1, 9},
        {"unterminated inner comment", "a { {b}", 0, nullptr, "unterminated comment", 2, 5},
        {"lone hash", "#", 0, nullptr, "missing dataset name", 1, 0},
        {"hash before blank", "a + # b", 0, nullptr, "missing dataset name", 5, 0},
        {"invalid character", "a ! b", 0, nullptr, "invalid character", 2, 1},
        {"single point", "a . b", 0, nullptr, "invalid character", 2, 1},
        {"closing brace", "a}", 0, nullptr, "invalid character", 1, 1},
        {"nul byte", std::string("a\0b", 3), 0, nullptr, "invalid character", 1, 1},
        {"brace without comments", "a{b}", Z::f_no_comments, nullptr, "invalid character", 1, 1},
        {"semicolon without comments", "a;b", Z::f_no_comments, nullptr, "invalid character", 1, 1},
        {"point with comma decimal", "1.5", 0, &comma_decimal, "invalid character", 1, 1},
        {"comma with comma decimal", "a,b", 0, &comma_decimal, "invalid character", 1, 1},
        {"after end of input", "a", 0, nullptr, "tokenizer already at EOF", -1, 0},
        {"empty then more", "", Z::f_lines, nullptr, "tokenizer already at EOF", -1, 0},
        {"library: greater or equal byte", "X = 1 \xB3 0", 0, nullptr, "invalid character", 6, 1,
         only::kalvex},
        {"library: infinity byte", "\xB0", 0, nullptr, "invalid character", 0, 1, only::kalvex},
        {"library: Mac Roman letter", "a\xE9", 0, nullptr, "invalid character", 1, 1, only::kalvex},
        {"library: dollar", "$x", 0, nullptr, "invalid character", 0, 1, only::kalvex},
        {"library: control character", "x\x01", 0, nullptr, "invalid character", 1, 1,
         only::kalvex},
    };
    // For each case, the tokenizer must throw with the case's message; parse errors must also give
    // its place.
    for (const error_case& c : cases) {
        if (!runs_here(c.where)) continue;
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        tokenizer tz(in, c.flags, c.loc);
        try {
            // Consume every token and then ask for one more.
            for (size_t i = 0; i < c.text.size() + 2; ++i) {
                tz[0];
                tz.flush(1);
            }
            ADD_FAILURE() << "no error";
        } catch (const xerr_parse& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.get_pos(), c.pos);
            EXPECT_EQ(e.get_len(), c.len);
        } catch (const xerr& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(c.pos, -1) << "expected a parse error with a place";
        }
    }
}

TEST(Tokenizer, DesktopReadsMacRomanGreaterOrEqual) {
    if (kalvex_build) GTEST_SKIP() << "desktop flavour only";
    // In the desktop build the byte 0xB3 reads as a greater-or-equal operator, so X, =, 1, ge, 0
    // and the end make six tokens.
    const auto got = drain("X = 1 \xB3 0", 0, nullptr);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[3].kind, token::ge);
}

// In lenient mode, looking past the end keeps returning end-of-input tokens at offset 1, the
// text's length. After a flush, index 0 is still the end rather than an error.
TEST(Tokenizer, LenientEndOfInputRepeats) {
    std::istringstream in("a");
    tokenizer tz(in, tokenizer::f_lenient, nullptr);
    EXPECT_EQ(tz[0].kind, token::ident);
    EXPECT_EQ(tz[1].kind, token::eof);
    EXPECT_EQ(tz[2].kind, token::eof);
    EXPECT_EQ(tz[2].pos, 1);
    tz.flush();
    EXPECT_EQ(tz[0].kind, token::eof);
}

// The look-ahead can reach index 7 but not index 8, so at most eight tokens are buffered. After
// flush(3), index 6 lands on the physical slot past the ring's end and wraps to the start.
TEST(Tokenizer, LookAheadRing) {
    std::istringstream in("a b c d e f g h i j");
    tokenizer tz(in, 0, nullptr);
    EXPECT_EQ(tz[7].text, "h");
    EXPECT_EQ(tz[0].text, "a");
    try {
        tz[8];
        ADD_FAILURE() << "no overflow";
    } catch (const xerr& e) {
        EXPECT_STREQ(e.what(), "tokenizer buffer overflow");
    }
    tz.flush(3);
    EXPECT_EQ(tz[0].text, "d");
    EXPECT_EQ(tz[6].text, "j");  // wraps round the ring
    EXPECT_EQ(tz[7].kind, token::eof);
    // Nineteen is the length of the text, since the tokenizer has read up to the end of input.
    EXPECT_EQ(tz.get_pos(), 19);
    tz.flush(2);
    EXPECT_EQ(tz[0].text, "f");
    // A flush with no count discards everything buffered, including the end of input already
    // delivered, so a further request throws.
    tz.flush();
    EXPECT_THROW(tz[0], xerr);  // the end of input was already delivered
}

TEST(Tokenizer, ReadsFromCurrentStreamPlace) {
    // Extracting "skip" leaves the stream at " x", so x lies one character past where the
    // tokenizer starts.
    std::istringstream in("skip x");
    std::string word;
    in >> word;
    tokenizer tz(in, 0, nullptr);
    EXPECT_EQ(tz[0].text, "x");
    EXPECT_EQ(tz[0].pos, 1);  // positions count from where the tokenizer started
}

TEST(Tokenizer, ListSeparatorAccessor) {
    // Both tokenizers share one empty stream; constructing them and asking for the separator reads
    // nothing.
    std::istringstream in("");
    EXPECT_EQ(tokenizer(in, 0, nullptr).get_listsep(), ',');
    EXPECT_EQ(tokenizer(in, 0, &comma_decimal).get_listsep(), ';');
}

// Number values equal the C library's atof of the same text, bit for bit, for random texts across
// the whole range including overflow, underflow and subnormals.
TEST(Tokenizer, NumbersMatchAtof) {
    // A fixed seed makes the random texts the same on every run.
    std::mt19937 rng(12345);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        // Up to 24 integer digits, optionally a fraction of up to 24 digits. An empty integer and
        // fraction part becomes "0", and a lone point becomes "0.".
        std::string s = digits(rng() % 25);
        if (rng() % 2) s += "." + digits(rng() % 25);
        if (s.empty() || s == ".") s = "0" + s;
        // Two texts in three get an exponent of up to 699 in either sign. This reaches past the
        // double's overflow near 1.8e308 and below its smallest subnormal near 4.9e-324.
        if (rng() % 3) {
            s += (rng() % 2) ? 'e' : 'E';
            if (rng() % 2) s += (rng() % 2) ? '-' : '+';
            s += std::to_string(rng() % 700);
        }
        if (s[0] == '.' && s.size() > 1 && !tokenizer::isdigit(s[1])) s = "0" + s;
        SCOPED_TRACE(s);
        const auto got = drain(s, 0, nullptr);
        ASSERT_EQ(got.size(), 2u);
        ASSERT_EQ(got[0].kind, token::number);
        const double want = std::atof(s.c_str());
        // Compares the bytes rather than using ==, so any difference in rounding or in the sign of
        // zero counts as a mismatch.
        EXPECT_EQ(std::memcmp(&got[0].value, &want, sizeof want), 0) << got[0].value << " " << want;
        EXPECT_EQ(got[0].len, static_cast<int>(s.size()));
    }
}

// The C library's decimal point may be a comma; the tokenizer must not care.
TEST(Tokenizer, NumbersIgnoreProcessLocale) {
    // The current numeric locale is saved and restored immediately after the drain, before any
    // assertion can return from the test and leave the locale changed.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    const auto got = drain("2.5 1,5", 0, nullptr);
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Under the default locale the comma is a list separator, so "1,5" yields 1, listsep and 5.
    // The point in 2.5 is still the decimal mark even though the C library now expects a comma.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].value, 2.5);
    EXPECT_EQ(got[1].value, 1);
    EXPECT_EQ(got[2].kind, token::listsep);
}

TEST(Tokenizer, KeywordTable) {
    // Each entry must compare below the next entry's name, so the table is in strictly ascending
    // order by name.
    for (int i = 0; i + 1 < tokenizer::nkeywords; ++i)
        EXPECT_TRUE(tokenizer::kwt[i] < tokenizer::kwt[i + 1].name) << tokenizer::kwt[i].name;
    // Each name and its upper-case form must both find the very same table entry, compared by
    // address.
    for (const auto& kw : tokenizer::kwt) {
        std::string upper = kw.name;
        for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        EXPECT_EQ(tokenizer::iskeyword(kw.name), &kw);
        EXPECT_EQ(tokenizer::iskeyword(upper), &kw);
    }
    EXPECT_EQ(tokenizer::iskeyword("rOOtS")->kind, token::kw_roots);
    EXPECT_EQ(tokenizer::iskeyword("inf")->kind, token::kw_inf);
    // Near-misses must find nothing: the empty string, prefixes, an extended keyword, a partial
    // keyword, a non-ASCII byte, and a keyword followed by an apostrophe.
    for (const char* s : {"", "a", "an", "andx", "infinity", "zzz", "\xE9", "root", "if'"})
        EXPECT_EQ(tokenizer::iskeyword(s), nullptr) << s;
}

TEST(Tokenizer, IdentifierStartTable) {
    // Every byte value is checked. Both builds accept ASCII letters and the underscore. The
    // desktop build also accepts control bytes 1 to 8 and 14 to 31, '$', '@', and every byte from
    // 128 up except the five it reads as operators.
    for (int c = 0; c < 256; ++c) {
        const bool ascii_letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool want = ascii_letter;
        if (!kalvex_build) {
            const bool mac_op = c == 0xAD || c == 0xB0 || c == 0xB2 || c == 0xB3 || c == 0xC9;
            want = want || (c >= 1 && c <= 8) || (c >= 14 && c <= 31) || c == '$' || c == '@' ||
                   (c >= 128 && !mac_op);
        }
        EXPECT_EQ(tokenizer::isident(c), want) << c;
    }
    // Values outside 0 to 255 are never identifier starts.
    EXPECT_FALSE(tokenizer::isident(-1));
    EXPECT_FALSE(tokenizer::isident(256));
    EXPECT_TRUE(tokenizer::isdigit('7'));
    EXPECT_FALSE(tokenizer::isdigit('a'));
}

TEST(XerrParse, FromToken) {
    // The tokens are a at offset 0, ( at 3, b at 4, and the end at 5 with length 0.
    std::istringstream in("a  (b");
    tokenizer tz(in, 0, nullptr);
    const token& t = tz[1];
    const xerr_parse e("unexpected", t);
    EXPECT_STREQ(e.what(), "unexpected");
    EXPECT_EQ(e.get_pos(), 3);
    EXPECT_EQ(e.get_len(), 1);

    xerr_parse x("", 0, 0);
    x.expect("=", tz[2]);
    EXPECT_STREQ(x.what(), "expect '='");
    EXPECT_EQ(x.get_pos(), 4);
    EXPECT_EQ(x.get_len(), 1);
    x.expect_ident(tz[1]);
    EXPECT_STREQ(x.what(), "expect 'identifier'");
    EXPECT_EQ(x.get_pos(), 3);
    x.expect_rparen(tz[3]);
    EXPECT_STREQ(x.what(), "expect ')'");
    EXPECT_EQ(x.get_pos(), 5);
    EXPECT_EQ(x.get_len(), 0);
}

}  // namespace
}  // namespace tolvane
