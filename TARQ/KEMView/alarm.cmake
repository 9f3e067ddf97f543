# The alarm view: alarm counts per channel with the animated warning sign.
if(TARGET KEMView)
  add_library(KEMAlarmView STATIC ${CMAKE_CURRENT_LIST_DIR}/KEMAlarmView.cpp ${CMAKE_CURRENT_LIST_DIR}/KEMAlarmView.h)
  set_target_properties(KEMAlarmView PROPERTIES AUTOMOC ON)
  target_link_libraries(KEMAlarmView PUBLIC KEMView SmallControls)
  tarq_target_defaults(KEMAlarmView)
endif()
