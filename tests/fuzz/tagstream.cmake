include(${CMAKE_CURRENT_LIST_DIR}/storage_seeds.cmake)
tolvane_fuzz_target(tagstream SOURCES ${CMAKE_CURRENT_LIST_DIR}/tagstream_fuzz.cpp
                    LIBS tolvane_storage SEEDS ${STORAGE_SEEDS}/tagstream)
set_tests_properties(fuzz_tagstream PROPERTIES FIXTURES_REQUIRED storage_seeds)
