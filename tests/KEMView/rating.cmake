# The strength/activity rater, the rating view with the rating program's exchange, and
# the load-test view.
tarq_test(KEMView_rating_unit FOLDER TARQ KIND unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RatingRaterTest.cpp
  LIBS RatingRater)
