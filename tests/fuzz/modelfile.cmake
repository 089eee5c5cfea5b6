tolvane_fuzz_target(modelfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/modelfile_fuzz.cpp
                    LIBS tolvane_storage tolvane_results SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/modelfile)
