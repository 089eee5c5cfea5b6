include(${CMAKE_CURRENT_LIST_DIR}/storage_seeds.cmake)
tolvane_fuzz_target(appledouble SOURCES ${CMAKE_CURRENT_LIST_DIR}/appledouble_fuzz.cpp
                    LIBS tolvane_files SEEDS ${STORAGE_SEEDS}/appledouble)
set_tests_properties(fuzz_appledouble PROPERTIES FIXTURES_REQUIRED storage_seeds)
