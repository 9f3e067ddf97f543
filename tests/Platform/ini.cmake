tarq_test(Platform_ini FOLDER Platform KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniProfileTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FileReplacementTest.cpp
  LIBS Platform)
