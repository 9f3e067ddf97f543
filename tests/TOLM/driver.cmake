# The networked-device driver: record building alone, then the driver on loopback.
tarq_test(TOLM_driver_unit FOLDER TOLM KIND unit
  SOURCES DRAL1RecordTest.cpp
  LIBS DRAL1Core netdevice)
tarq_test(TOLM_driver_sim FOLDER TOLM KIND sim
  SOURCES DRAL1DriveSimTest.cpp QueueEnvironment.cpp
  LIBS DRAL1Drive netdevice)
