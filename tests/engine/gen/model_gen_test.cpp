// The fuzz generator of models (tests/fuzz/model_gen.h) makes the same model from an input
// whichever compiler built it, so that an input a fuzzer found reproduces in every tree. The
// expected texts are the generator's output under clang, which takes its choices left to right.
#include "tests/fuzz/model_gen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {
namespace {

TEST(ModelGen, AnInputMakesTheSameModelOnEveryCompiler) {
    struct Row {
        const char* name;
        std::vector<uint8_t> input;
        std::string model;
    } rows[] = {
        {"reservoir, limit, root group, conveyor, graph",
         {0xe9, 0xbd, 0x34, 0x7b, 0xbd, 0x85, 0x97, 0x28, 0x54, 0xf1, 0x1b, 0x0a, 0x2b, 0xd5,
          0xea, 0x06, 0x4a, 0x2d, 0x31, 0x6a, 0x20, 0xc8, 0x56, 0x71, 0x1c, 0xb4, 0xf9, 0x96,
          0x0b, 0x68, 0xac, 0x99, 0x35, 0xb4, 0x73, 0x52, 0x35, 0x69, 0xfa, 0x39},
         "STARTTIME = 0 STOPTIME = 1 DTMIN = 0.01 DTMAX = 0.5 TOLERANCE = 0.001 DTOUT = 0.5 \n"
         "FLOW v0 = pulse(2, 0, 1) INIT v0 = 0 \n"
         "v1 = (delay(random(0, 1, 1), 0.5) ^ stepsize) LIMIT v1 <= v0\n"
         "ROOTI v2 = v2 - max(-1e300, min(1e300, NETFLOW(v0))) GUESS v2 = 1 LIMIT v2 >= -1e301 "
         "LIMIT v2 <= 1e301\n"
         "v3 = conveyor(-v1, 0.75, 3) v4 = outflow(v3) v5 = maxinflow(v3)\n"
         "v6 = GRAPH(min((2 > v0), v0)) (0, 0) (1, 2) (1.5, -1) (3, 1)\n"
         "INIT DT = 0.25 NEXT DT = IF v0 > v0 THEN 0.25 ELSE 0.125\n"},
        {"nested operators and a difference equation over an array",
         {0xcb, 0x8f, 0xa0, 0xb2, 0xe9, 0xcd, 0xb9, 0x76, 0x61, 0x81, 0x3e, 0x68, 0x7a, 0xe3,
          0x19, 0x21, 0x77, 0xdb, 0xf6, 0x3b, 0x94, 0x4e, 0x9e, 0x7a, 0xbe, 0x2c, 0x15, 0xba,
          0x16, 0x36, 0x72, 0x98, 0x24, 0x90, 0x81, 0xe0, 0xdb, 0x0a, 0x19, 0xba},
         "STARTTIME = 0 STOPTIME = 0.5 DTMIN = 0.01 DTMAX = 0.5 TOLERANCE = 0.001 DTOUT = 0.5 \n"
         "FLOW v0 = ((1/0) + cos((TIME ^ TIME))) INIT v0 = 2.5  LIMIT v0 >= (TIME - 2)\n"
         "NEXT v1[-2..-2] = max(int((v0 ^ 2)), delay(0, 0.5)) INIT v1[-2..-2] = 1 \n"
         "INIT DT = 0.25 NEXT DT = IF v0 > v0 THEN 0.25 ELSE 0.125\n"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(fuzz::model_gen(r.input.data(), r.input.size()).make(), r.model) << r.name;
}

}  // namespace
}  // namespace tolvane
