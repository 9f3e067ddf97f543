# Replay of the USB 2.0 cards' raw recordings and of the portable instrument's recordings.
tarq_test(RawReplay_usb20 FOLDER USB16Bit KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Usb20RawReplayTest.cpp ${CMAKE_SOURCE_DIR}/tests/TOLM/QueueEnvironment.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/LogEnvironment.cpp
  LIBS RawReplay usbsim
  TIMEOUT 180)

tarq_test(RawReplay_mobrix FOLDER USB16Bit KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MobrixReplayTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/LogEnvironment.cpp
  LIBS RawReplay usbsim
  TIMEOUT 180)
