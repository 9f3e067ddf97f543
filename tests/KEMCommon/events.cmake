tarq_test(KEMCommon_events FOLDER KEMCommon KIND unit
  SOURCES ErrorEventTest.cpp
  LIBS KEMCommon)
tarq_test(KEMCommon_log FOLDER KEMCommon KIND files
  SOURCES LogTest.cpp
  LIBS KEMCommon)
