# Arbitrary text read as a dataset file, imported and stored.
tolvane_fuzz_target(dataset_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/dataset_import_fuzz.cpp
                    LIBS tolvane_results SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/dataset)
