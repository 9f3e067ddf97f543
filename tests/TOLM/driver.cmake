# The networked-device driver: record building alone, then the driver on loopback.
tarq_test(TOLM_driver_unit FOLDER TOLM KIND unit
  SOURCES DRAL1RecordTest.cpp
  LIBS DRAL1Core netdevice)
tarq_test(TOLM_driver_sim FOLDER TOLM KIND sim
  SOURCES DRAL1DriveSimTest.cpp QueueEnvironment.cpp
  LIBS DRAL1Drive ToolsCore netdevice)
# Both networked drivers recording in a child process that is killed.
add_executable(TOLM_networked_child ${CMAKE_CURRENT_LIST_DIR}/NetworkedRecordingChild.cpp)
tarq_target_defaults(TOLM_networked_child)
target_link_libraries(TOLM_networked_child PRIVATE DRAL1Drive TOLMDrive netdevice Threads::Threads)
target_include_directories(TOLM_networked_child PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(TOLM_networked_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
tarq_test(TOLM_crash FOLDER TOLM KIND sim
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NetworkedCrashTest.cpp
  LIBS HardDrive)
target_compile_definitions(TOLM_crash PRIVATE
  NETWORKED_RECORDING_CHILD="$<TARGET_FILE:TOLM_networked_child>")
add_dependencies(TOLM_crash TOLM_networked_child)
