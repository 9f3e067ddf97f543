tarq_test(KEMCommon_events FOLDER KEMCommon KIND unit
  SOURCES ErrorEventTest.cpp
  LIBS KEMCommon)

# A process that may start no thread logs: the log works without its flush timer.
add_executable(KEMCommon_log_child ${CMAKE_CURRENT_LIST_DIR}/LogWithoutThreadsChild.cpp)
tarq_target_defaults(KEMCommon_log_child)
target_link_libraries(KEMCommon_log_child PRIVATE KEMCommon Threads::Threads)
set_target_properties(KEMCommon_log_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

tarq_test(KEMCommon_log FOLDER KEMCommon KIND files
  SOURCES LogTest.cpp
  LIBS KEMCommon)
target_compile_definitions(KEMCommon_log PRIVATE LOG_CHILD="$<TARGET_FILE:KEMCommon_log_child>")
add_dependencies(KEMCommon_log KEMCommon_log_child)
