# Replay driver for recordings with the settings header: opening, paced replay of a recorded
# acquisition, recomputation of hits into a new hit file.
tarq_test(USB16Bit_replay FOLDER USB16Bit KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplayDriveTest.cpp
  LIBS USB30Replay)
# A recording of the networked-device driver, made from a simulated device on loopback,
# replayed to its end.
tarq_test(USB16Bit_replay_dral1 FOLDER USB16Bit KIND sim
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplayDral1SimTest.cpp ${CMAKE_SOURCE_DIR}/tests/TOLM/QueueEnvironment.cpp
  LIBS USB30Replay DRAL1Drive netdevice)
