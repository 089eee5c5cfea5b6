# Models built from arbitrary text and run with each integration method, in both engine flavours.
tolvane_fuzz_target(run_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.cpp
  LIBS tolvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/run)
tolvane_fuzz_target(run_fuzz_kalvex
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.cpp
  LIBS kalvex_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/run)
