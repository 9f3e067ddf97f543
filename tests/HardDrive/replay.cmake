# Replay thread: pacing, synchronised steps, recomputation of hits from stored waveforms.
tarq_test(HardDrive_replay FOLDER HardDrive KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplayThreadTest.cpp
  LIBS HardDrive ToolsCore)
