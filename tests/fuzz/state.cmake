# Arbitrary bytes restored as a model-state string into a compiled model; what a restore leaves is
# saved, and that save restores and saves to the same bytes.
include(${CMAKE_CURRENT_LIST_DIR}/storage_seeds.cmake)
tolvane_fuzz_target(state SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_fuzz.cpp
                    LIBS tolvane_results SEEDS ${STORAGE_SEEDS}/state)
set_tests_properties(fuzz_state PROPERTIES FIXTURES_REQUIRED storage_seeds)
