# Thread priorities as nice values, with and without the right to raise them.
tarq_test(Platform_priority FOLDER Platform KIND unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ThreadPriorityTest.cpp
  LIBS Platform)
