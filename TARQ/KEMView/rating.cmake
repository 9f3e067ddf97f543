# The older correlation graph's histogram: plain data.
add_library(RelGraphDraw STATIC ${CMAKE_CURRENT_LIST_DIR}/KEMRelGraphDraw.cpp ${CMAKE_CURRENT_LIST_DIR}/KEMRelGraphDraw.h)
target_include_directories(RelGraphDraw PUBLIC ${CMAKE_SOURCE_DIR}/TARQ)
target_link_libraries(RelGraphDraw PUBLIC KEMCommon Platform)
tarq_target_defaults(RelGraphDraw)

# The strength/activity rating view (its rater is plain C++ on the rating program's records)
# and the load-test view.
add_library(RatingRater STATIC ${CMAKE_CURRENT_LIST_DIR}/StrengthActivityRater.cpp ${CMAKE_CURRENT_LIST_DIR}/StrengthActivityRater.h)
target_include_directories(RatingRater PUBLIC ${CMAKE_SOURCE_DIR}/TARQ)
target_link_libraries(RatingRater PUBLIC GradmoorCore KEMCommon Platform)
tarq_target_defaults(RatingRater)

if(TARGET KEMView)
  add_library(KEMRatingView STATIC
    ${CMAKE_CURRENT_LIST_DIR}/KEMStrengthActivityAnalyzeView.cpp ${CMAKE_CURRENT_LIST_DIR}/KEMStrengthActivityAnalyzeView.h
    ${CMAKE_CURRENT_LIST_DIR}/RatingTableModel.cpp ${CMAKE_CURRENT_LIST_DIR}/RatingTableModel.h
    ${CMAKE_CURRENT_LIST_DIR}/KEMZairenJixieView.cpp ${CMAKE_CURRENT_LIST_DIR}/KEMZairenJixieView.h
    ${CMAKE_CURRENT_LIST_DIR}/KEMRelGraphView.cpp ${CMAKE_CURRENT_LIST_DIR}/KEMRelGraphView.h)
  set_target_properties(KEMRatingView PROPERTIES AUTOMOC ON)
  target_link_libraries(KEMRatingView PUBLIC KEMView RatingRater RelGraphDraw ChartQt)
  tarq_target_defaults(KEMRatingView)
endif()
