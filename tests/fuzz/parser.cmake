# The parser over arbitrary model text and expressions, in both engine flavours.
tolvane_fuzz_target(parser_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_fuzz.cpp
  LIBS tolvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/parser)
tolvane_fuzz_target(parser_fuzz_kalvex
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_fuzz.cpp
  LIBS kalvex_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/parser)
