# The USB 3.0 unit: its card and live driver, and the replay of its raw recordings.
tarq_test(USB30Unit_unit FOLDER USB16Bit KIND unit
  SOURCES Usb30UnitCardTest.cpp ../support/LogEnvironment.cpp
  LIBS USB30Unit usbsim)

tarq_test(USB30Unit_sim FOLDER USB16Bit KIND sim
  SOURCES Usb30UnitDriverTest.cpp ../support/LogEnvironment.cpp
  LIBS USB30Unit usbsim
  TIMEOUT 180)

tarq_test(USB30Unit_replay FOLDER USB16Bit KIND files
  SOURCES Usb30ReplayTest.cpp ../support/LogEnvironment.cpp
  LIBS USB30Unit usbsim
  TIMEOUT 180)
