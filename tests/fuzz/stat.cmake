include(${CMAKE_CURRENT_LIST_DIR}/storage_seeds.cmake)
tolvane_fuzz_target(stat SOURCES ${CMAKE_CURRENT_LIST_DIR}/stat_fuzz.cpp
                    LIBS tolvane_storage SEEDS ${STORAGE_SEEDS}/stat)
set_tests_properties(fuzz_stat PROPERTIES FIXTURES_REQUIRED storage_seeds)
