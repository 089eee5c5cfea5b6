// The calling convention and stack frame of generated PowerPC functions: 32-bit SysV (Linux).
//
// Generated functions are called by compiled C++ and call C functions, so they obey the platform's
// convention:
//   r1        stack pointer; 0(r1) is the back chain, 4(r1) the word where a callee saves our LR
//   r2        thread pointer: never touched
//   r3..r10   integer and pointer arguments, r3 the integer result (volatile)
//   r11       base of this function's constants; volatile, so saved in the frame around calls
//   r12       scratch: large displacements, the address of a called function (through ctr)
//   r13       small-data pointer: never allocated
//   r14..r31  preserved; handed out by the generator and saved by the prologue when used
//   f0..f13   volatile; f1..f8 carry double arguments (they do not use up GPRs), f1 the result
//   f14..f31  preserved; saved by the prologue when used
//   cr1       the generator's compares and conditional branches; cr0 inside min and max only
//   (cr2..cr4 are preserved and never used)
//
// Frame of a function of S bytes (S a multiple of 16), addresses relative to r1 after the
// prologue:
//   0         back chain (written by stwu)
//   4         LR save word of the functions we call
//   8..15     scratch of integer <-> double conversions
//   20        the saved constants base r11 while a call runs
//   24..      locals (alloc_stk), up to the high-water mark
//   ..        spill slots, 8 bytes each (from a multiple of 8)
//   ..        GPR saves, alignment pad, FPR saves, ending at S
//   S + 4     our own LR, in the caller's frame (stored before stwu)
#pragma once

#include "engine/gen/ppc/asm.h"

namespace tolvane::ppc::abi {

inline constexpr gpr sp = gpr::r1;
inline constexpr gpr cons_base = gpr::r11;
inline constexpr gpr scratch = gpr::r12;  // also the call target register
inline constexpr gpr scratch0 = gpr::r0;  // reads as 0 in a base position
inline constexpr gpr first_int_arg = gpr::r3;
inline constexpr int int_arg_count = 8;  // r3..r10
inline constexpr gpr int_result = gpr::r3;
inline constexpr int double_arg_count = 8;  // f1..f8
inline constexpr fpr double_result = fpr::f1;

inline constexpr int first_saved_gpr = 14;  // r14..r31 preserved and allocatable
inline constexpr int first_saved_fpr = 14;  // f14..f31 preserved
inline constexpr int volatile_fprs = 14;    // f0..f13

inline constexpr crf cmp_field = crf::cr1;
inline constexpr crf minmax_field = crf::cr0;

inline constexpr int lr_save = 4;       // from the entry stack pointer
inline constexpr int conv_scratch = 8;  // 8 bytes
inline constexpr int cons_save = 20;
inline constexpr int locals_base = 24;

// Far beyond what any model's code needs (frames past 32 KB take stwux and the long forms).
inline constexpr int max_frame = 1 << 20;

// Frame size for `locals` bytes of locals and spill slots, g saved GPRs and f saved FPRs; the FPR
// area sits at the top of the frame, with 8 bytes of padding below it when f is odd.
constexpr int pad_for(int f) { return (f & 1) ? 8 : 0; }
constexpr int frame_size(int locals, int g, int f) {
    return (locals_base + locals + 4 * g + pad_for(f) + 8 * f + 15) / 16 * 16;
}
// Where FPR f(31-k) and GPR r(31-k) are saved, relative to the stack pointer after the prologue.
constexpr int fpr_save(int frame, int k) { return frame - 8 * (k + 1); }
constexpr int gpr_save(int frame, int f, int k) {
    return frame - (8 * f + pad_for(f) + 4 * (k + 1));
}

}  // namespace tolvane::ppc::abi
