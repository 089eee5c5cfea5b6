# Seeds of the stored-form readers, written by a generator of our own before the fuzz runs.
# Included by each stored-form fuzz target; defines the generator once.
if(NOT TARGET storage_fuzz_seeds)
  add_executable(storage_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/storage_seeds.cpp)
  target_link_libraries(storage_fuzz_seeds PRIVATE tolvane_storage tolvane_files)
  set(STORAGE_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/storage_seeds)
  add_test(NAME fuzz_storage_seeds COMMAND storage_fuzz_seeds ${STORAGE_SEEDS})
  set_tests_properties(fuzz_storage_seeds PROPERTIES LABELS fuzz FIXTURES_SETUP storage_seeds)
endif()
