# Hit and waveform numbers across their 32-bit wrap: saved, switched, read and replayed.
tarq_test(HardDrive_wrap FOLDER HardDrive KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SequenceWrapTest.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/LogEnvironment.cpp
  LIBS HardDrive)
