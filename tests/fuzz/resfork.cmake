include(${CMAKE_CURRENT_LIST_DIR}/storage_seeds.cmake)
tolvane_fuzz_target(resfork SOURCES ${CMAKE_CURRENT_LIST_DIR}/resfork_fuzz.cpp
                    LIBS tolvane_files SEEDS ${STORAGE_SEEDS}/resfork)
set_tests_properties(fuzz_resfork PROPERTIES FIXTURES_REQUIRED storage_seeds)
