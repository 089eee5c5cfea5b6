# Models made from the input by a small grammar (or, after a first line starting with '#', taken
# as text), run compiled and interpreted with every method and compared bit for bit; both engine
# flavours. Run it for longer by hand (a failing input is written into the build tree):
#   build/fuzz/tests/fuzz/diff_fuzz -max_total_time=3600 -artifact_prefix=build/fuzz/ \
#     build/fuzz/tests/fuzz/corpus/diff_fuzz tests/fuzz/seeds/diff
# Inputs that build no model are kept out of the corpus (reject.cpp, built without coverage).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/reject.cpp PROPERTIES
  COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
tolvane_fuzz_target(diff_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/diff_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/reject.cpp
  LIBS tolvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/diff)
tolvane_fuzz_target(diff_fuzz_kalvex
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/diff_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/reject.cpp
  LIBS kalvex_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/diff)
