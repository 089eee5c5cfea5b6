# The tokenizer under every flag combination, with and without a comma-decimal locale.
tolvane_fuzz_target(token_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/token_fuzz.cpp
  LIBS tolvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/token)
tolvane_fuzz_target(token_fuzz_kalvex
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/token_fuzz.cpp
  LIBS kalvex_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/token)
