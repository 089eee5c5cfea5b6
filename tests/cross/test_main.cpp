// Test main of the PowerPC cross build.
//
// qemu-user 7.2 does not implement mffscrn, mffscrni and mffsl (instructions of the 3.0 architecture
// that the PowerPC C library uses inside sin, cos, floor, round and the floating-point environment
// functions) and raises SIGILL on them. This main installs a handler that carries them out on the
// saved processor state: the old status and control register is read into the target register, as
// mffs does, and the two rounding-control forms then set the rounding mode. Everything else that
// raises SIGILL is a genuine fault and gets the default action.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <ucontext.h>

namespace {

constexpr uint32_t major_opcode = 63;
constexpr uint32_t xo_mffs_family = 583;  // mffs and its 3.0 variants, told apart by bits 11..15
constexpr uint32_t sub_mffscrn = 22;
constexpr uint32_t sub_mffscrni = 23;
constexpr uint32_t sub_mffsl = 24;

void on_sigill(int sig, siginfo_t*, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    mcontext_t* mc = uc->uc_mcontext.uc_regs;
    auto* pc = reinterpret_cast<const uint32_t*>(mc->gregs[32]);  // NIP
    uint32_t insn = *pc;
    uint32_t sub = (insn >> 16) & 31;
    bool ours = (insn >> 26) == major_opcode && ((insn >> 1) & 1023) == xo_mffs_family &&
                (sub == sub_mffscrn || sub == sub_mffscrni || sub == sub_mffsl);
    if (!ours) {
        std::signal(sig, SIG_DFL);
        return;  // the instruction faults again, now with the default action
    }
    uint32_t frt = (insn >> 21) & 31;
    uint64_t fpscr_image;
    std::memcpy(&fpscr_image, &mc->fpregs.fpscr, 8);
    uint64_t old = fpscr_image & 0xFFFFFFFFu;
    std::memcpy(&mc->fpregs.fpregs[frt], &old, 8);
    if (sub != sub_mffsl) {
        uint32_t rn;
        if (sub == sub_mffscrni) {
            rn = (insn >> 11) & 3;
        } else {
            uint32_t frb = (insn >> 11) & 31;
            uint64_t b;
            std::memcpy(&b, &mc->fpregs.fpregs[frb], 8);
            rn = static_cast<uint32_t>(b & 3);
        }
        fpscr_image = (fpscr_image & ~uint64_t{3}) | rn;
        std::memcpy(&mc->fpregs.fpscr, &fpscr_image, 8);
    }
    mc->gregs[32] += 4;
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction sa {};
    sa.sa_sigaction = on_sigill;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGILL, &sa, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
