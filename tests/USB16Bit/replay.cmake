# Replay driver for recordings with the settings header: opening, paced replay of a recorded
# acquisition, recomputation of hits into a new hit file.
tarq_test(USB16Bit_replay FOLDER USB16Bit KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplayDriveTest.cpp
  LIBS USB30Replay)
