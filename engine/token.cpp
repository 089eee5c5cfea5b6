#include "engine/token.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/cstring.h"

namespace tolvane {

namespace {

// Mac Roman bytes that the desktop flavour reads as operators or as infinity.
constexpr int mr_ne = 0xAD;     // not equal
constexpr int mr_inf = 0xB0;    // infinity
constexpr int mr_le = 0xB2;     // less or equal
constexpr int mr_ge = 0xB3;     // greater or equal
constexpr int mr_range = 0xC9;  // ellipsis

// The value of a number's text (digits, optional '.' and digits, optional exponent), as the C
// library's atof gives it, whatever the locale: a value too large is +infinity and one too small
// is 0.
double number_value(const std::string& s) {
    double v = 0;
    const char* first = s.data();
    const char* last = first + s.size();
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc()) return v;
    if (r.ec != std::errc::result_out_of_range) return 0;
    // Out of range: decide between overflow and underflow by the decimal exponent of the first
    // significant digit. The text is never negative and the range limits (about 1e308 and 1e-324)
    // lie far on either side of 1, so the sign of that exponent settles it.
    long long point = 0;  // position of the first significant digit relative to the point
    bool seen_point = false, seen_digit = false;
    const char* p = first;
    for (; p < last && (tokenizer::isdigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            seen_point = true;
            continue;
        }
        if (!seen_digit && *p != '0') seen_digit = true;
        if (!seen_point && seen_digit) ++point;
        if (seen_point && !seen_digit) --point;
    }
    if (!seen_digit) return 0;
    long long exp = 0;
    bool neg = false;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < last && (*p == '+' || *p == '-')) neg = *p++ == '-';
        for (; p < last && tokenizer::isdigit(*p); ++p)
            exp = std::min<long long>(exp * 10 + (*p - '0'), 1000000000LL);
    }
    const long long e10 = point + (neg ? -exp : exp);
    return e10 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

const tokenizer::kwe tokenizer::kwt[nkeywords] = {
    {"and", token::kw_and},     {"display", token::kw_display}, {"else", token::kw_else},
    {"flow", token::kw_flow},   {"graph", token::kw_graph},     {"guess", token::kw_guess},
    {"if", token::kw_if},       {"inf", token::kw_inf},         {"init", token::kw_init},
    {"limit", token::kw_limit}, {"method", token::kw_method},   {"next", token::kw_next},
    {"not", token::kw_not},     {"or", token::kw_or},           {"rename", token::kw_rename},
    {"rooti", token::kw_rooti}, {"roots", token::kw_roots},     {"then", token::kw_then},
};

bool tokenizer::kwe::operator<(const std::string& s) const { return cstring::cmp(name, s) < 0; }
bool tokenizer::kwe::operator==(const std::string& s) const { return cstring::cmp(name, s) == 0; }

const tokenizer::kwe* tokenizer::iskeyword(const std::string& s) {
    // Halving search for the first entry not less than s.
    int lo = 0, hi = nkeywords;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (kwt[mid] < s)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < nkeywords && kwt[lo] == s ? &kwt[lo] : nullptr;
}

tokenizer::tokenizer(std::istream& in, int flags, const locale* loc)
    : in_(in.rdbuf()),
      strict_((flags & f_lenient) == 0),
      exponents_((flags & f_no_exponent) == 0),
      lines_((flags & f_lines) != 0),
      comments_((flags & f_no_comments) == 0) {
    if (loc) decimal_ = loc->decimal, listsep_ = loc->listsep;
    semicolon_comments_ = comments_ && decimal_ != ';' && listsep_ != ';';
    buf_.reserve(64);
    ch_ = end_char;
    if (in_) {
        const auto c = in_->sbumpc();
        if (c != std::char_traits<char>::eof()) ch_ = static_cast<unsigned char>(c);
    }
    pos_ = 0;
}

void tokenizer::advance() {
    if (ch_ == end_char) return;
    ++pos_;
    const auto c = in_->sbumpc();
    ch_ = c == std::char_traits<char>::eof() ? end_char : static_cast<unsigned char>(c);
}

int tokenizer::peek() const {
    if (ch_ == end_char) return end_char;
    const auto c = in_->sgetc();
    return c == std::char_traits<char>::eof() ? end_char : static_cast<unsigned char>(c);
}

token& tokenizer::operator[](int k) {
    // k is a look-ahead depth chosen by the program, never by the input; a negative one is a fault
    // of the same kind as one past the ring.
    if (k < 0) throw xerr("tokenizer buffer overflow");
    while (count_ <= k) get_token();
    return ring_[(first_ + k) % ring_size];
}

void tokenizer::flush(int n) {
    n = std::clamp(n, 0, count_);
    first_ = (first_ + n) % ring_size;
    count_ -= n;
}

// Skips blanks, line ends that are not tokens, and comments: '{' ... '}' nested, and ';' to just
// before the end of its line.
void tokenizer::skip_blanks() {
    for (;;) {
        switch (ch_) {
        case ' ':
        case '\t':
        case '\v':
        case '\f': advance(); continue;
        case '\r':
        case '\n':
            if (lines_) return;
            advance();
            continue;
        case '{': {
            if (!comments_) return;
            const int open = pos_;
            int depth = 0;
            do {
                if (ch_ == '{')
                    ++depth;
                else if (ch_ == '}')
                    --depth;
                advance();
            } while (depth > 0 && ch_ != end_char);
            if (depth > 0) {
                if (strict_) throw xerr_parse("unterminated comment", open, pos_ - open);
                return;
            }
            continue;
        }
        case ';':
            if (!semicolon_comments_) return;
            while (ch_ != end_char && ch_ != '\r' && ch_ != '\n') advance();
            continue;
        default: return;
        }
    }
}

// Reads a number that begins at the current character (a digit, or the decimal character before a
// digit). The collected text always uses '.' as the decimal point.
void tokenizer::read_number(token& t) {
    buf_.clear();
    while (isdigit(ch_)) buf_ += static_cast<char>(ch_), advance();
    if (ch_ == static_cast<unsigned char>(decimal_) && !(ch_ == '.' && peek() == '.')) {
        buf_ += '.';
        advance();
        while (isdigit(ch_)) buf_ += static_cast<char>(ch_), advance();
    }
    if (exponents_ && (ch_ == 'e' || ch_ == 'E')) {
        buf_ += static_cast<char>(ch_);
        advance();
        if (ch_ == '+' || ch_ == '-') buf_ += static_cast<char>(ch_), advance();
        while (isdigit(ch_)) buf_ += static_cast<char>(ch_), advance();
    }
    t.kind = token::number;
    t.value = number_value(buf_);
}

// The kind of the operator that begins with c (already consumed), consuming its second character
// if it has one; invalid for a character that begins no token.
token::kind_t tokenizer::read_operator(int c) {
    if (c == static_cast<unsigned char>(listsep_)) return token::listsep;
    auto pair = [this](int second, token::kind_t two, token::kind_t one) {
        if (ch_ != second) return one;
        advance();
        return two;
    };
    switch (c) {
    case '+': return token::plus;
    case '-': return token::minus;
    case '*': return pair('*', token::power, token::times);
    case '/': return token::divide;
    case '^': return token::power;
    case '=': return token::eq;
    case '<':
        if (ch_ == '>') return advance(), token::ne;
        return pair('=', token::le, token::lt);
    case '>': return pair('=', token::ge, token::gt);
    case '(': return token::lparen;
    case ')': return token::rparen;
    case '[': return token::lbracket;
    case ']': return token::rbracket;
    case '.': return pair('.', token::range, token::invalid);
    default: break;
    }
    if (kalvex_build) return token::invalid;  // the library reads ASCII operators only
    switch (c) {
    case mr_ne: return token::ne;
    case mr_le: return token::le;
    case mr_ge: return token::ge;
    case mr_range: return token::range;
    case mr_inf: return token::number;
    default: return token::invalid;
    }
}

void tokenizer::get_token() {
    if (count_ >= ring_size) throw xerr("tokenizer buffer overflow");
    skip_blanks();

    token& t = ring_[(first_ + count_) % ring_size];
    const int start = pos_;
    const int c = ch_;
    const auto dec = static_cast<unsigned char>(decimal_);

    if (c == '\r' || c == '\n') {
        advance();
        if (c == '\r' && ch_ == '\n') advance();
        t.kind = token::eol;
    } else if (c == end_char) {
        if (strict_ && at_eof_) throw xerr("tokenizer already at EOF");
        at_eof_ = true;
        t.kind = token::eof;
    } else if (isident(c)) {
        buf_.clear();
        while (isident(ch_) || isdigit(ch_)) buf_ += static_cast<char>(ch_), advance();
        while (ch_ == '\'') buf_ += '\'', advance();
        if (const kwe* kw = iskeyword(buf_)) {
            if (kw->kind == token::kw_inf) {
                t.kind = token::number;
                t.value = std::numeric_limits<double>::infinity();
            } else {
                t.kind = kw->kind;
            }
        } else {
            t.kind = token::ident;
            t.text = buf_;
        }
    } else if (c == '#') {
        buf_.assign(1, '#');
        advance();
        while (isident(ch_) || isdigit(ch_)) buf_ += static_cast<char>(ch_), advance();
        if (strict_ && buf_.size() == 1) throw xerr_parse("missing dataset name", start + 1, 0);
        t.kind = token::dsname;
        t.text = buf_;
    } else if (isdigit(c) || (c == dec && isdigit(peek()))) {
        read_number(t);
    } else {
        advance();
        const token::kind_t k = read_operator(c);
        if (k == token::invalid && strict_) throw xerr_parse("invalid character", start, 1);
        t.kind = k;
        if (c == mr_inf && k == token::number) t.value = std::numeric_limits<double>::infinity();
    }

    t.pos = start;
    t.len = pos_ - start;
    ++count_;
}

// Parse errors at a token.

xerr_parse::xerr_parse(std::string msg, const token& t)
    : xerr(std::move(msg)), pos_(t.pos), len_(t.len) {}

void xerr_parse::expect(const char* what, const token& t) {
    msg_ = std::string("expect '") + what + "'";
    pos_ = t.pos;
    len_ = t.len;
}

}  // namespace tolvane
