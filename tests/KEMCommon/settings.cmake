tarq_test(KEMCommon_settings FOLDER KEMCommon KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsXmlTest.cpp
  LIBS KEMCommon)
