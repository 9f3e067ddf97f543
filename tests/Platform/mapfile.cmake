# Files mapped whole into memory and the private scratch folders they live in.
tarq_test(Platform_mapfile FOLDER Platform KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryMapFileTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PrivateTempFolderTest.cpp
  LIBS Platform)
