# Files mapped whole into memory.
tarq_test(Platform_mapfile FOLDER Platform KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryMapFileTest.cpp
  LIBS Platform)
