# A recording the live driver made from simulated cards, opened by the replay drivers of
# recordings with the settings header.
tarq_test(USB16Bit_replay_sim FOLDER USB16Bit KIND sim
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplayCardsSimTest.cpp
  LIBS USB30Replay WLanReplay USB16Bit usbsim
  TIMEOUT 180)
