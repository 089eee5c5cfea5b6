include(${CMAKE_CURRENT_LIST_DIR}/storage_seeds.cmake)
tolvane_fuzz_target(twstorage SOURCES ${CMAKE_CURRENT_LIST_DIR}/twstorage_fuzz.cpp
                    LIBS tolvane_storage SEEDS ${STORAGE_SEEDS}/twstorage)
set_tests_properties(fuzz_twstorage PROPERTIES FIXTURES_REQUIRED storage_seeds)
