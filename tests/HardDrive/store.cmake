# Recording store: file format, pairs and rotation.
tarq_test(HardDrive_store FOLDER HardDrive KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordingFileFormatTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordingStoreTest.cpp
  LIBS HardDrive)
