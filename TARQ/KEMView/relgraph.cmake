# The correlation and distribution graph: its data side is plain C++ on the chart core.
add_library(RelGraphModel STATIC ${CMAKE_CURRENT_LIST_DIR}/RelGraphModel.cpp ${CMAKE_CURRENT_LIST_DIR}/RelGraphModel.h)
target_include_directories(RelGraphModel PUBLIC ${CMAKE_SOURCE_DIR}/TARQ)
target_link_libraries(RelGraphModel PUBLIC Chart KEMCommon)
tarq_target_defaults(RelGraphModel)
