# Finding the files of a recording beside one of them.
tarq_test(HardDrive_groups FOLDER HardDrive KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GroupsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/GroupsStoreTest.cpp
  LIBS HardDrive)
