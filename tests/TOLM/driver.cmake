# The networked-device driver: record building alone, then the driver on loopback.
tarq_test(TOLM_driver_unit FOLDER TOLM KIND unit
  SOURCES DRAL1RecordTest.cpp
  LIBS DRAL1Core netdevice)
