# Every kind of view clicked with each mouse button on a display.
if(TARGET KEMRatingView AND TARGET LocationView AND TARGET WaveView)
  tarq_test(KEMView_selection_xvfb FOLDER TARQ KIND xvfb
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtAppEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/ViewSelectionInputTest.cpp
    LIBS KEMView KEMRatingView KEMRelGraphView KEMAlarmView ParamView WaveView LocationView HardDrive Qt6::Test)
  add_dependencies(KEMView_selection_xvfb TARQ.resources)
endif()
