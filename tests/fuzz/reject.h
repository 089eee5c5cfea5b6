// Keeping an input out of a fuzz target's corpus.
#pragma once

namespace tolvane::fuzz {

// libFuzzer takes -1 from the target for an input that is to stay out of the corpus, but the
// libFuzzer of clang 14 adds such an input all the same when it reached code, or a depth of the
// stack, that no other input had. So what the input's run left for libFuzzer to look at is undone
// too: input_begins, called first for each input, notes the deepest stack seen so far; reject
// clears the coverage counters, puts that back and answers -1, for the target to return.
void input_begins();
int reject();

}  // namespace tolvane::fuzz
