// The engine's exceptions.
//
// Messages are fixed English phrases without a final period; those about one symbol begin with the
// symbol's name. xerr_parse also carries the place in the equation text that caused the error, so
// that an editor can select it.
#pragma once

#include <exception>
#include <string>

namespace tolvane {

class token;

class xerr : public std::exception {
public:
    xerr() = default;
    explicit xerr(std::string msg) : msg_(std::move(msg)) {}
    const char* what() const noexcept override { return msg_.c_str(); }

protected:
    std::string msg_;
};

class xerr_parse : public xerr {
public:
    // pos and len count characters from the start of the text given to the tokenizer; len may be 0.
    xerr_parse(std::string msg, int pos, int len) : xerr(std::move(msg)), pos_(pos), len_(len) {}
    xerr_parse(std::string msg, const token& t);

    // Rebuilds this object in place as "expect '<what>'" at the token; the parser then throws it.
    void expect(const char* what, const token& t);
    void expect_ident(const token& t) { expect("identifier", t); }
    void expect_rparen(const token& t) { expect(")", t); }

    int get_pos() const { return pos_; }
    int get_len() const { return len_; }

private:
    int pos_ = 0;
    int len_ = 0;
};

// A failed check inside a code generator.
class xerr_codegen : public xerr {
public:
    explicit xerr_codegen(const char* text)
        : xerr(std::string("internal code generator error: ") + text) {}
};

}  // namespace tolvane
