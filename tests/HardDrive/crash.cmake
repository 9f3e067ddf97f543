# A recording whose program is killed while it records: a child process records and is
# killed; the test reopens what it left.
add_executable(HardDrive_recording_child ${CMAKE_CURRENT_LIST_DIR}/RecordingChild.cpp)
tarq_target_defaults(HardDrive_recording_child)
target_link_libraries(HardDrive_recording_child PRIVATE HardDrive Threads::Threads)
target_include_directories(HardDrive_recording_child PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(HardDrive_recording_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

tarq_test(HardDrive_crash FOLDER HardDrive KIND files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CrashSurvivalTest.cpp
  LIBS HardDrive)
target_compile_definitions(HardDrive_crash PRIVATE
  RECORDING_CHILD="$<TARGET_FILE:HardDrive_recording_child>")
add_dependencies(HardDrive_crash HardDrive_recording_child)
