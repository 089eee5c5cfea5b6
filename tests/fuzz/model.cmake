# Models built from arbitrary text and run briefly, in both engine flavours.
tolvane_fuzz_target(model_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_fuzz.cpp
  LIBS tolvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/model)
tolvane_fuzz_target(model_fuzz_kalvex
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_fuzz.cpp
  LIBS kalvex_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/model)
