# Files mapped into memory, the guard of mappings cut by others, and the private scratch folders.
tarq_test(Platform_mapfile FOLDER Platform KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryMapFileTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PrivateTempFolderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MappedReadGuardTest.cpp
  LIBS Platform)
