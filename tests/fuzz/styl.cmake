include(${CMAKE_CURRENT_LIST_DIR}/storage_seeds.cmake)
tolvane_fuzz_target(styl SOURCES ${CMAKE_CURRENT_LIST_DIR}/styl_fuzz.cpp
                    LIBS tolvane_storage SEEDS ${STORAGE_SEEDS}/styl)
set_tests_properties(fuzz_styl PROPERTIES FIXTURES_REQUIRED storage_seeds)
