/*
 * Tests the x86-64 Assembler's encodings against a table of rows; each row holds an emitting
 * lambda, its expected bytes and its objdump text. Every row is assembled alone and its code is
 * compared byte for byte. On x86-64 hosts the rows are also concatenated into one image and
 * disassembled by objdump, and each row must decode as one instruction of the same length and
 * text. The remaining tests pin the short and long forms of displacements, immediates and jumps at
 * their limits, label resolution across truncation, the constant pool's layout and its sharing by
 * bit pattern, and the operand checks that throw xerr_codegen.
 */
#include "engine/gen/x86_64/asm.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/xerr.h"

namespace tolvane::x86_64 {
namespace {

// bytes is space-separated lowercase hex as hex() prints it. text is objdump's Intel text with
// blanks collapsed, where @N stands for the address N bytes past the row's start.
struct Row {
    const char* name;
    std::function<void(Assembler&)> emit;
    const char* bytes;
    const char* text;
};

// Each ROW line of asm_rows.inc becomes one brace initialiser with a captureless lambda; the
// trailing comma lets the included lines form the list.
#define ROW(name, stmt, bytes, text) {name, [](Assembler& a) { stmt; }, bytes, text},
// Built once, on first call, and shared by both table tests.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
#include "asm_rows.inc"
    };
    return table;
}
#undef ROW

// Bytes from index from up to but not including to, clipped to the vector: {0x8b, 0x45, 0x00}
// gives "8b 45 00".
std::string hex(const std::vector<uint8_t>& v, size_t from = 0, size_t to = SIZE_MAX) {
    std::string s;
    char buf[4];
    for (size_t i = from; i < v.size() && i < to; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", v[i]);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    return s;
}

// The code of one row, with pool references resolved as in a finished image.
std::vector<uint8_t> row_code(const Row& r) {
    Assembler a;
    r.emit(a);
    std::vector<uint8_t> img = a.finish();
    // finish appends padding and the pool after the code; the pool test below has 33 bytes of code
    // in a 64-byte image. Cutting to size() keeps just the code, with its pool displacements
    // already filled in.
    img.resize(a.size());
    return img;
}

TEST(X86Asm, EveryFormEncodesExactly) {
    for (const Row& r : rows()) {
        EXPECT_EQ(hex(row_code(r)), r.bytes) << r.name;
    }
}

// objdump of the build host decodes x86-64; the cross build's tests run on an emulated CPU without it.
#if defined(__x86_64__)
std::string collapse(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\t' || c == ' ') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// objdump's view of the concatenated rows: offset -> (byte count, instruction text).
std::map<long, std::pair<int, std::string>> disassemble(const std::vector<uint8_t>& image) {
    // A random file name, so runs sharing the temporary directory do not overwrite each other's
    // file.
    std::mt19937_64 rng(std::random_device{}());
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("x86asm-" + std::to_string(rng()) + ".bin");
    {
        // The stream is closed at the end of this block, so the bytes are on disk before objdump
        // reads them.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
    // Raw binary read as 64-bit code in Intel syntax. A width of 16 keeps each instruction's bytes
    // on one line, which the byte count below needs. Error output joins the pipe and is skipped by
    // the parser.
    const std::string cmd =
        "objdump -D -b binary -m i386:x86-64 -M intel --insn-width=16 '" + file.string() + "' 2>&1";
    std::map<long, std::pair<int, std::string>> result;
    FILE* p = popen(cmd.c_str(), "r");
    // No pipe gives an empty map, which the test reports as objdump missing.
    if (!p) return result;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // "   1c:\t48 01 d8             \tadd    rax,rbx"
        const size_t colon = s.find(":\t");
        if (colon == std::string::npos) continue;
        char* end = nullptr;
        // Only lines whose text before ":\t" is wholly a hex address are instructions; headers and
        // messages fail this and are skipped.
        const long addr = std::strtol(s.c_str(), &end, 16);
        if (end != s.c_str() + colon) continue;
        const size_t tab = s.find('\t', colon + 2);
        if (tab == std::string::npos) continue;
        // The byte field between the address and the next tab; its token count is the
        // instruction's length.
        std::istringstream bytes(s.substr(colon + 2, tab - colon - 2));
        int n = 0;
        std::string b;
        while (bytes >> b) ++n;
        std::string text = s.substr(tab + 1);
        // Drops objdump's trailing '#' annotation, such as the target it computes for a
        // rip-relative operand.
        const size_t hash = text.find('#');
        if (hash != std::string::npos) text.resize(hash);
        result[addr] = {n, collapse(text)};
    }
    pclose(p);
    std::filesystem::remove(file);
    return result;
}

// Replaces each @N in the expected text by the hex address row_start + N.
std::string expand(const std::string& text, long row_start) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '@') {
            out += text[i];
            continue;
        }
        // "jmp @5" at row_start 0x20 becomes "jmp 0x25"; an @ without digits gives row_start
        // itself.
        size_t j = i + 1;
        long n = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            n = n * 10 + (text[j++] - '0');
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%lx", row_start + n);
        out += buf;
        // j is the first character after the digits, and the loop's ++i reaches it.
        i = j - 1;
    }
    return out;
}

TEST(X86Asm, ObjdumpAgreesWithEveryForm) {
    std::vector<uint8_t> image;
    // starts[k] is row k's offset in the image. A row's length is the next start minus its own, or
    // the image end minus its own for the last row.
    std::vector<long> starts;
    for (const Row& r : rows()) {
        starts.push_back(static_cast<long>(image.size()));
        const std::vector<uint8_t> c = row_code(r);
        image.insert(image.end(), c.begin(), c.end());
    }
    const auto dis = disassemble(image);
    ASSERT_FALSE(dis.empty()) << "objdump (binutils) is needed for this test";
    for (size_t k = 0; k < rows().size(); ++k) {
        const Row& r = rows()[k];
        const long len =
            (k + 1 < starts.size() ? starts[k + 1] : static_cast<long>(image.size())) - starts[k];
        auto it = dis.find(starts[k]);
        ASSERT_NE(it, dis.end()) << r.name << ": no instruction starts at the row";
        // Equal lengths show that the row holds exactly one instruction as objdump decodes it.
        EXPECT_EQ(it->second.first, len) << r.name << ": objdump sees another length";
        EXPECT_EQ(it->second.second, expand(r.text, starts[k])) << r.name;
    }
}
#endif

TEST(X86Asm, ShortestDisplacementAtTheLimits) {
    struct Case {
        const char* name;
        int32_t disp;
        const char* bytes;
    };
    // mov eax,[rbp+d] and mov eax,[rsp+d]
    const Case rbp_cases[] = {
        {"0 takes disp8", 0, "8b 45 00"},           {"127 disp8", 127, "8b 45 7f"},
        {"128 disp32", 128, "8b 85 80 00 00 00"},   {"-128 disp8", -128, "8b 45 80"},
        {"-129 disp32", -129, "8b 85 7f ff ff ff"},
    };
    // With rbp as base, a zero displacement still takes a disp8 byte of 0, because that base with
    // no displacement encodes rip-relative addressing instead; disp8 covers -128 to 127.
    for (const Case& c : rbp_cases) {
        Assembler a;
        a.mov(eax, dword_ptr(rbp, c.disp));
        EXPECT_EQ(hex(a.code()), c.bytes) << "rbp " << c.name;
    }
    const Case rsp_cases[] = {
        {"0 no disp", 0, "8b 04 24"},
        {"127 disp8", 127, "8b 44 24 7f"},
        {"128 disp32", 128, "8b 84 24 80 00 00 00"},
    };
    // With rsp as base the ModRM byte needs a SIB byte (24), and a zero displacement is left out.
    for (const Case& c : rsp_cases) {
        Assembler a;
        a.mov(eax, dword_ptr(rsp, c.disp));
        EXPECT_EQ(hex(a.code()), c.bytes) << "rsp " << c.name;
    }
}

TEST(X86Asm, ImmediateFormsAtTheLimits) {
    struct Case {
        const char* name;
        int32_t imm;
        const char* bytes;
    };
    const Case cases[] = {
        {"127 imm8", 127, "83 c0 7f"},
        {"128 imm32", 128, "81 c0 80 00 00 00"},
        {"-128 imm8", -128, "83 c0 80"},
        {"-129 imm32", -129, "81 c0 7f ff ff ff"},
    };
    // Immediates in -128..127 take the sign-extended 8-bit form 83; the others take the 32-bit
    // form 81.
    for (const Case& c : cases) {
        Assembler a;
        a.add(eax, c.imm);
        EXPECT_EQ(hex(a.code()), c.bytes) << c.name;
    }
}

// A backward jump over n bytes of filler; n counts the bytes between the label and the jump.
std::string back_jump(int n) {
    // Only the jump's bytes are returned, from offset n. The short jcc is 2 bytes and counts from
    // its end: n = 120 gives -122 (0x86). n = 127 gives -129, which is out of reach, so the 6-byte
    // form counts -133 (7b ff ff ff).
    Assembler a;
    Label top = a.new_label();
    a.bind(top);
    for (int i = 0; i < n; ++i) a.ret();
    a.jcc(CondCode::ne, top);
    return hex(a.code(), n);
}

TEST(X86Asm, BackwardJumpsTakeTheShortFormWhenItReaches) {
    EXPECT_EQ(back_jump(120), "75 86");              // -122
    EXPECT_EQ(back_jump(126), "75 80");              // -128, the last that fits
    EXPECT_EQ(back_jump(127), "0f 85 7b ff ff ff");  // -133 with the 6-byte form
    EXPECT_EQ(back_jump(130), "0f 85 78 ff ff ff");
}

TEST(X86Asm, ForwardJumpsOverUnknownCodeAreLong) {
    // The label is unbound when jcc is emitted, so the 32-bit form is used. 300 rets and the
    // 5-byte jmp lie between the jcc's end and the label, 305 = 0x131. The jmp lands just after
    // itself, so its displacement is 0.
    Assembler a;
    Label l = a.new_label();
    a.jcc(CondCode::e, l);
    for (int i = 0; i < 300; ++i) a.ret();
    a.jmp(l);
    a.bind(l);
    EXPECT_EQ(hex(a.code(), 0, 6), "0f 84 31 01 00 00");  // 300 + 5 ahead
    EXPECT_EQ(hex(a.code(), 306), "e9 00 00 00 00");
}

TEST(X86Asm, ShortForwardJumpOutOfReachFails) {
    // jmp_short commits to rel8: a label 127 bytes ahead fits as 0x7f, while 128 bytes makes bind
    // throw.
    for (int n : {127, 128}) {
        Assembler a;
        Label l = a.new_label();
        a.jmp_short(l);
        for (int i = 0; i < n; ++i) a.ret();
        if (n == 127) {
            a.bind(l);
            EXPECT_EQ(a.code()[1], 0x7F);
        } else {
            EXPECT_THROW(a.bind(l), xerr_codegen);
        }
    }
}

TEST(X86Asm, UnboundLabelFailsAtFinish) {
    Assembler a;
    // A jump still waiting on an unbound label makes finish throw.
    Label l = a.new_label();
    a.jmp(l);
    EXPECT_THROW(a.finish(), xerr_codegen);
}

TEST(X86Asm, PoolIsByBitPatternAndFollowsTheCode) {
    Assembler a;
    // Entries are kept by bit pattern, so -0.0 and 0.0 differ and the second 1.5 reuses the first.
    // Each rip-relative load is 8 bytes, with its displacement at byte 4 counted from the
    // instruction's end. The 33 bytes of code are padded with cc up to 40, where the pool starts.
    // For example the first load ends at 8, and its displacement 32 reaches 40.
    a.movsd(xmm0, a.pool(1.5));   // 8 bytes
    a.addsd(xmm0, a.pool(-0.0));  // 8
    a.addsd(xmm0, a.pool(0.0));   // 8
    a.mulsd(xmm0, a.pool(1.5));   // 8: shares entry 0
    a.ret();                      // code: 33 bytes, pool at 40
    ASSERT_EQ(a.pool_entries().size(), 3u);
    const std::vector<uint8_t> img = a.finish();
    ASSERT_EQ(img.size(), 40u + 24u);
    EXPECT_EQ(hex(img, 33, 40), "cc cc cc cc cc cc cc");
    auto rel = [&](int pos) {
        return int32_t(img[pos] | img[pos + 1] << 8 | img[pos + 2] << 16 |
                       uint32_t(img[pos + 3]) << 24);
    };
    EXPECT_EQ(rel(4) + 8, 40);                               // 1.5
    EXPECT_EQ(rel(12) + 16, 48);                             // -0.0
    EXPECT_EQ(rel(20) + 24, 56);                             // 0.0
    EXPECT_EQ(rel(28) + 32, 40);                             // 1.5 again
    EXPECT_EQ(hex(img, 40, 48), "00 00 00 00 00 00 f8 3f");  // 1.5, little-endian
    EXPECT_EQ(hex(img, 48, 56), "00 00 00 00 00 00 00 80");  // -0.0
    EXPECT_EQ(hex(img, 56, 64), "00 00 00 00 00 00 00 00");  // 0.0
}

TEST(X86Asm, TwoNaNsKeepTheirOwnEntries) {
    Assembler a;
    // NaNs with different bits stay separate entries and the repeated pattern shares its entry, so
    // entries are compared by bits rather than by value equality.
    a.pool_bits(0x7FF0000000000001ull);
    a.pool_bits(0x7FF8000000000000ull);
    a.pool_bits(0x7FF0000000000001ull);
    EXPECT_EQ(a.pool_entries().size(), 2u);
}

TEST(X86Asm, TruncateDropsLaterReferences) {
    Assembler a;
    a.mov(eax, 1u);
    // mark is 5, the length of mov eax with a 32-bit immediate; truncating to it removes the jump
    // to the unbound label and the pool load.
    const int mark = a.size();
    Label l = a.new_label();
    a.jmp(l);
    a.movsd(xmm0, a.pool(2.0));
    a.truncate(mark);
    EXPECT_NO_THROW(a.finish());  // the jump to the unbound label is gone
    EXPECT_EQ(a.size(), 5);
}

// Labels with several waiting jumps each, made in turn, some cut back: each label, when bound,
// resolves its own jumps and only those, and a cut drops the jumps it removes from their labels.
TEST(X86Asm, LabelsResolveTheirOwnJumpsThroughCuts) {
    Assembler a;
    Label l1 = a.new_label(), l2 = a.new_label();
    a.jmp(l1);                  // 0: e9 rel32
    a.jcc(CondCode::e, l2);     // 5: 0f 84 rel32
    a.jmp(l1);                  // 11
    const int mark = a.size();  // 16
    a.jmp(l2);                  // cut
    a.jmp(l1);                  // cut
    // The two cut jumps are dropped from l1 and l2, so binding below resolves only the jumps still
    // in the code.
    a.truncate(mark);
    a.jcc(CondCode::ne, l2);  // 16: 0f 85 rel32
    a.ret();                  // 22
    a.bind(l1);               // 23
    for (int i = 0; i < 10; ++i) a.ret();
    a.bind(l2);                                  // 33
    // 30 lies below l2, which is bound at 33, so the cut is refused.
    EXPECT_THROW(a.truncate(30), xerr_codegen);  // over a bound label
    auto rel = [&](int pos) {
        return int32_t(a.code()[pos] | a.code()[pos + 1] << 8 | a.code()[pos + 2] << 16 |
                       uint32_t(a.code()[pos + 3]) << 24);
    };
    // Each displacement counts from its jump's end: the jmp at 0 ends at 5, giving 23 - 5, and the
    // jcc at 16 ends at 22, giving 33 - 22.
    EXPECT_EQ(rel(1), 23 - 5);
    EXPECT_EQ(rel(7), 33 - 11);
    EXPECT_EQ(rel(12), 23 - 16);
    EXPECT_EQ(rel(18), 33 - 22);
    EXPECT_EQ(a.size(), 33);
    EXPECT_NO_THROW(a.finish());
}

TEST(X86Asm, OperandSizeIsChecked) {
    Assembler a;
    // An operand that does not fit the instruction throws xerr_codegen: movsd needs a qword, mov
    // eax a dword, and rsp cannot be an index register.
    EXPECT_THROW(a.movsd(xmm0, dword_ptr(rbp, 8)), xerr_codegen);
    EXPECT_THROW(a.mov(eax, qword_ptr(rbp, 8)), xerr_codegen);
    EXPECT_THROW(a.mov(rax, qword_ptr(rbp, rsp)), xerr_codegen);  // rsp cannot index
    EXPECT_THROW(a.cvtsi2sd(xmm0, qword_ptr(rbp, 8)), xerr_codegen);
}

}  // namespace
}  // namespace tolvane::x86_64
