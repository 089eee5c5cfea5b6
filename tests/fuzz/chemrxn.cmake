# The reaction-side parser over arbitrary text, with the generator's equations of what it accepts.
tolvane_fuzz_target(chemrxn_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chemrxn_fuzz.cpp
  LIBS tolvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/chemrxn)
