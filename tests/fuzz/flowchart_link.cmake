# The flowchart link's incoming side: arbitrary bytes through the line reader into the dispatcher
# (with documents behind it), and through the string tokenizer. The fuzz tree does not build the
# link's folder, so its protocol part is built here from its sources.
if(NOT TARGET tolvane_flowchart_protocol)
  add_library(tolvane_flowchart_protocol STATIC
              ${PROJECT_SOURCE_DIR}/flowchart_link/string_tokenizer.cpp
              ${PROJECT_SOURCE_DIR}/flowchart_link/commands.cpp
              ${PROJECT_SOURCE_DIR}/flowchart_link/dispatcher.cpp)
  target_include_directories(tolvane_flowchart_protocol PUBLIC ${PROJECT_SOURCE_DIR})
endif()
tolvane_fuzz_target(flowchart_link_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/flowchart_link_fuzz.cpp
  LIBS tolvane_flowchart_protocol tolvane_net
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/flowchart_link)
