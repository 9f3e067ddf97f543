# The correlation and distribution graph: its data side is plain C++ on the chart core; the
# view is a CKEMView drawing the chart with QPainter.
add_library(RelGraphModel STATIC ${CMAKE_CURRENT_LIST_DIR}/RelGraphModel.cpp ${CMAKE_CURRENT_LIST_DIR}/RelGraphModel.h)
target_include_directories(RelGraphModel PUBLIC ${CMAKE_SOURCE_DIR}/TARQ)
target_link_libraries(RelGraphModel PUBLIC Chart KEMCommon)
tarq_target_defaults(RelGraphModel)

if(TARGET KEMView)
  add_library(KEMRelGraphView STATIC
    ${CMAKE_CURRENT_LIST_DIR}/KEMRelGraphViewEx.cpp ${CMAKE_CURRENT_LIST_DIR}/KEMRelGraphViewEx.h
    ${CMAKE_CURRENT_LIST_DIR}/DialogMultiYAxisSetup.cpp ${CMAKE_CURRENT_LIST_DIR}/DialogMultiYAxisSetup.h)
  target_link_libraries(KEMRelGraphView PUBLIC KEMView RelGraphModel ChartQt)
  tarq_target_defaults(KEMRelGraphView)
endif()
