# Live drivers whose data thread serves several cards, each through its simulated device.
tarq_test(HardDrive_heldcard_sim FOLDER HardDrive KIND sim
  SOURCES HeldCardTest.cpp ../support/LogEnvironment.cpp
  LIBS USB30Unit USB16Bit usbsim LanDrive landevice WLanDrive wlandevice
  TIMEOUT 180)
