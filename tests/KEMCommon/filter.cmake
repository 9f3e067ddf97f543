tarq_test(KEMCommon_filter FOLDER KEMCommon KIND unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HitEventFilterTest.cpp ${CMAKE_CURRENT_LIST_DIR}/GroupEventsTest.cpp
  LIBS KEMCommon)
tarq_test(KEMCommon_inicache FOLDER KEMCommon KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniCacheTest.cpp
  LIBS KEMCommon)
