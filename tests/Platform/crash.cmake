# The crash handler in child processes that fail; the report goes to the program's log.
tarq_test(Platform_crash FOLDER Platform KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CrashHandlerTest.cpp
  LIBS Platform KEMCommon)
