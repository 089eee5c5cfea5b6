# Long model texts made from a short recipe (a fragment repeated up to a hundred thousand times):
# the inputs that the other targets, capped at a few kilobytes, can never reach.
tolvane_fuzz_target(long_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/long_fuzz.cpp
  LIBS kalvex_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/long)
