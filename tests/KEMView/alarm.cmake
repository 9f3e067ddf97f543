# The alarm view.
if(TARGET KEMAlarmView)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  tarq_test(KEMView_alarm_gui FOLDER TARQ KIND gui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtAppEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/AlarmViewTest.cpp
    LIBS KEMAlarmView HardDrive GifWriter Qt6::Test)
  tarq_test(KEMView_alarm_xvfb FOLDER TARQ KIND xvfb
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtAppEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/AlarmShotTest.cpp
    LIBS KEMAlarmView HardDrive GifWriter Qt6::Test)
endif()
