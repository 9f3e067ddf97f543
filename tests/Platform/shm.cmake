# The shared block between the main program and the rating program, across processes.
tarq_test(Platform_shm FOLDER Platform KIND unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SharedBlockTest.cpp
  LIBS Platform)
