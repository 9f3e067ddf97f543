tarq_test(KEMCommon_settings FOLDER KEMCommon KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsXmlTest.cpp
  LIBS KEMCommon)
tarq_test(KEMCommon_config FOLDER KEMCommon KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemConfigTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ParamViewConfigTest.cpp
  LIBS KEMCommon)
