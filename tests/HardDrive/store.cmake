# Recording store: file format, pairs and rotation, mapped views, save threads and a
# recording made end to end from the generator driver.
tarq_test(HardDrive_store FOLDER HardDrive KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordingFileFormatTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordingStoreTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MappedViewsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SaveThreadsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RecordingsOfOneRunTest.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/LogEnvironment.cpp
  LIBS HardDrive)
