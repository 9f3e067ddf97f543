tarq_test(Platform_events FOLDER Platform KIND unit
  SOURCES EventTest.cpp ThreadTest.cpp
  LIBS Platform)
