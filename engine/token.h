// The tokenizer of the equation language.
//
// Turns a byte stream (Mac Roman text) into tokens for the equation parser, the expression reader,
// the dataset-file reader and the chemical-reaction reader. It keeps up to 8 tokens of look-ahead
// in a ring and records each token's position and length in characters, so that errors can select
// the offending text. Keywords and names are case-insensitive (compared with cstring).
//
// In the library flavour (TOLVANE_KALVEX=1) the tokenizer is ASCII-only: identifiers start with an
// ASCII letter or '_', and the five Mac Roman operator bytes (0xAD, 0xB0, 0xB2, 0xB3, 0xC9) are
// invalid characters like any other byte that starts no token.
#pragma once

#include <array>
#include <istream>
#include <string>

#include "engine/flavour.h"
#include "engine/xerr.h"

namespace tolvane {

class token {
public:
    // The numeric values are fixed: callers compare and store them.
    enum kind_t {
        invalid = 0,    // any other character (lenient mode only)
        ident = 1,      // identifier
        dsname = 2,     // '#' and identifier characters; the text keeps the '#'
        number = 3,     // digits, decimal character, exponent; also inf and 0xB0 (+infinity)
        plus = 4,       // +
        minus = 5,      // -
        times = 6,      // *
        divide = 7,     // /
        power = 8,      // ** or ^
        eq = 9,         // =
        ne = 10,        // <> or 0xAD
        lt = 11,        // <
        le = 12,        // <= or 0xB2
        gt = 13,        // >
        ge = 14,        // >= or 0xB3
        lparen = 15,    // (
        rparen = 16,    // )
        lbracket = 17,  // [
        rbracket = 18,  // ]
        range = 19,     // .. or 0xC9
        listsep = 20,   // the locale's list separator (',' by default)
        eol = 21,       // CR, LF or CR LF (only when line ends are tokens)
        eof = 22,       // end of input
        kw_if = 23,
        kw_then = 24,
        kw_else = 25,
        kw_and = 26,
        kw_or = 27,
        kw_not = 28,
        kw_graph = 29,
        kw_display = 30,
        kw_limit = 31,
        kw_method = 32,
        kw_rename = 33,
        kw_init = 34,
        kw_flow = 35,
        kw_next = 36,
        kw_guess = 37,
        kw_rooti = 38,
        kw_roots = 39,
        kw_inf = 40,  // never delivered: becomes a number token of value +infinity
    };

    kind_t kind = eof;
    std::string text;  // identifiers and dataset names only; other kinds leave it as it was
    double value = 0;  // numbers only
    int pos = 0;       // offset of the first character from the start of the stream
    int len = 0;       // characters spanned (CR LF counts 2)
};

namespace detail {
constexpr std::array<unsigned char, 256> make_itbl() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool id = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!kalvex_build) {
            id = id || (c >= 1 && c <= 8) || (c >= 14 && c <= 31) || c == '$' || c == '@' ||
                 (c >= 128 && c != 0xAD && c != 0xB0 && c != 0xB2 && c != 0xB3 && c != 0xC9);
        }
        t[c] = id ? 1 : 0;
    }
    return t;
}
}  // namespace detail

// Characters that may begin an identifier, indexed by byte value (1 = yes). In the desktop flavour:
// codes 1-8 and 14-31, '$', '@', A-Z, '_', a-z, and 128-255 except the five operator bytes 0xAD,
// 0xB0, 0xB2, 0xB3 and 0xC9. In the library flavour: A-Z, a-z and '_' only.
inline constexpr std::array<unsigned char, 256> itbl = detail::make_itbl();

class tokenizer {
public:
    // Constructor flags; combine with |.
    enum : int {
        f_lines = 1,        // line ends are tokens (eol) instead of blanks
        f_lenient = 2,      // bad characters give invalid tokens; no errors at EOF, comments or '#'
        f_no_comments = 4,  // '{' and ';' begin no comment
        f_no_exponent = 8,  // an 'e' after a number begins a new token
    };

    struct locale {
        char decimal = '.';
        char listsep = ',';
    };

    // One keyword: its name in lower case and its kind.
    struct kwe {
        const char* name;
        token::kind_t kind;
        bool operator<(const std::string& s) const;   // case-insensitive name < s
        bool operator==(const std::string& s) const;  // case-insensitive name == s
    };
    static constexpr int nkeywords = 18;
    // Sorted by cstring::cmp.
    static const kwe kwt[nkeywords];

    // Borrows the stream (read from its current place) and reads the first character; loc may be
    // null for the decimal point '.' and the list separator ','.
    tokenizer(std::istream& in, int flags, const locale* loc = nullptr);

    // The k-th buffered token (0 = the next one not yet consumed), reading tokens until k + 1 are
    // buffered; k is at most 7 (more is a program fault, "tokenizer buffer overflow").
    token& operator[](int k);

    // Drops all buffered tokens, or the first n of them.
    void flush() { first_ = 0, count_ = 0; }
    void flush(int n);

    // Position of the current (not yet tokenised) character.
    int get_pos() const { return pos_; }
    char get_listsep() const { return listsep_; }

    static bool isident(int c) { return c >= 0 && c < 256 && itbl[c] != 0; }
    static bool isdigit(int c) { return c >= '0' && c <= '9'; }
    // The keyword table entry of s (any case), or null.
    static const kwe* iskeyword(const std::string& s);

private:
    static constexpr int ring_size = 8;
    static constexpr int end_char = -1;

    void get_token();
    void skip_blanks();
    void read_number(token& t);
    token::kind_t read_operator(int c);
    void advance();    // consumes the current character
    int peek() const;  // the character after the current one, or end_char

    std::streambuf* in_;
    char decimal_ = '.';
    char listsep_ = ',';
    token ring_[ring_size];
    int first_ = 0;
    int count_ = 0;
    bool at_eof_ = false;
    bool strict_ = true;
    bool exponents_ = true;
    bool lines_ = false;
    bool comments_ = true;
    bool semicolon_comments_ = true;
    int ch_ = end_char;  // current character: 0-255 or end_char
    int pos_ = 0;        // its position (characters consumed before it)
    std::string buf_;    // text of the token being read
};

}  // namespace tolvane
