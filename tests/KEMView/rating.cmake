# The strength/activity rater, the rating view with the rating program's exchange, and
# the load-test view.
tarq_test(KEMView_rating_unit FOLDER TARQ KIND unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RatingRaterTest.cpp
  LIBS RatingRater)
if(TARGET KEMView)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  add_executable(GradmoorStandIn ${CMAKE_CURRENT_LIST_DIR}/GradmoorStandIn.cpp)
  target_link_libraries(GradmoorStandIn PRIVATE GradmoorCore)
  set_target_properties(GradmoorStandIn PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  tarq_target_defaults(GradmoorStandIn)
  tarq_test(KEMView_rating_gui FOLDER TARQ KIND gui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtAppEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/RatingViewTest.cpp
    LIBS KEMRatingView HardDrive Qt6::Test)
  add_dependencies(KEMView_rating_gui GradmoorStandIn)
  target_compile_definitions(KEMView_rating_gui PRIVATE GRADMOOR_STANDIN_PATH="$<TARGET_FILE:GradmoorStandIn>")
endif()
if(TARGET KEMView)
  tarq_test(KEMView_rating_xvfb FOLDER TARQ KIND xvfb
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtAppEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/RatingShotTest.cpp
    LIBS KEMRatingView HardDrive Qt6::Test)
endif()
tarq_test(KEMView_legacygraph_unit FOLDER TARQ KIND unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RelGraphDrawTest.cpp
  LIBS RelGraphDraw)
