# The sorted-mode driver: its server object and record pool, then the driver on a recording.
tarq_test(TOLM_sorted_unit FOLDER TOLM KIND unit
  SOURCES TOLMServerTest.cpp QueueEnvironment.cpp
  LIBS TOLMDrive)
tarq_test(TOLM_sorted_files FOLDER TOLM KIND files
  SOURCES TOLMDriveTest.cpp
  LIBS TOLMDrive)
