# The USB 2.0 16-bit cards: parser, I/O functions and driver against simulated cards.
tarq_test(USB16Bit_usb20_unit FOLDER USB16Bit KIND unit
  SOURCES Usb20ParserTest.cpp Usb20RegisterTest.cpp ../support/LogEnvironment.cpp
  LIBS USB16Bit usbsim)

tarq_test(USB16Bit_usb20_sim FOLDER USB16Bit KIND sim
  SOURCES Usb20IoSimTest.cpp ../support/LogEnvironment.cpp
  LIBS USB16Bit usbsim)

tarq_test(USB16Bit_usb20_driver_sim FOLDER USB16Bit KIND sim
  SOURCES Usb20DriverSimTest.cpp
  LIBS USB16Bit usbsim Session
  TIMEOUT 180)
