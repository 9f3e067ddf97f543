# Shared helpers for the build: warnings on our own targets, tests with the
# two labels every test carries, benchmarks.

function(tarq_add_subdirectories_in_order)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Every subfolder that has a CMakeLists.txt, in name order.
function(tarq_add_all_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Warnings are errors in our code; third-party headers come in as SYSTEM.
function(tarq_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  # GCC's flow warnings give false alarms on instrumented code: there they stay warnings.
  if(NOT TARQ_SANITIZE)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tarq_test(<name> FOLDER <label> KIND <unit|files|sim|gui|xvfb>
#           SOURCES ... [LIBS ...] [TIMEOUT s] [SCREEN WxHxD])
# One GoogleTest binary; every discovered case carries the folder and kind labels. SCREEN is
# the X server's screen of an xvfb or e2e test (1280x1024x24 unless given).
# Discovery runs before the tests, never at build time (Qt tests need no display then).
function(tarq_test name)
  cmake_parse_arguments(T "" "FOLDER;KIND;TIMEOUT;SCREEN" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(TARQ_SANITIZE)
    # Instrumented code runs several times slower; the time-out only ends a run that hangs.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  if(NOT T_SCREEN)
    set(T_SCREEN 1280x1024x24)
  endif()
  add_executable(${name} ${T_SOURCES})
  tarq_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(env
      "QT_QPA_PLATFORM=offscreen"
      "XDG_RUNTIME_DIR=${TARQ_TEST_RUNTIME_DIR}"
      # The program writes its desktop files for the user: a run under test keeps them here.
      "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/xdg-data"
      "LC_ALL=C.UTF-8"
      "TZ=UTC"
      "TARQ_BIN_DIR=${TARQ_BIN_DIR}"
      "TARQ_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_KIND STREQUAL "xvfb" OR T_KIND STREQUAL "e2e")
    # Real-window checks and runs of the program: the whole binary runs under its own X
    # server. Its time is given as on a quiet machine; beside other work it may take several
    # times as long, and the timeout is there only to end a run that hangs.
    # A whole program's run is among the longest: started first, and the longest of them (by the
    # time given) before the rest, it does not hold up the end of a run that has no timings yet
    # (a fresh clone).
    math(EXPR T_COST "1000 + ${T_TIMEOUT}")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
    add_test(NAME ${name}
             COMMAND xvfb-run -a -s "-screen 0 ${T_SCREEN} -nolisten tcp" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
      LABELS "${T_FOLDER};${T_KIND}" TIMEOUT ${T_TIMEOUT} COST ${T_COST}
      ENVIRONMENT "${env};QT_QPA_PLATFORM=xcb;TARQ_ARTIFACT_DIR=${CMAKE_BINARY_DIR}/artifacts")
  else()
    # gtest_discover_tests splits list-valued properties, so the labels and the
    # environment are set by a script that ctest includes after the discovery.
    # Listing the cases runs the binary, which an instrumented build on a loaded machine makes
    # slow.
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      TEST_LIST ${name}_TESTS
      PROPERTIES TIMEOUT ${T_TIMEOUT})
    set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    # TARQ_TEST_LC_NUMERIC (and TARQ_TEST_LOCPATH, where that locale was compiled) in the
    # environment of ctest runs the cases under that numeric locale in place of C (an empty
    # LC_ALL counts as unset).
    file(WRITE ${props}
      "if(DEFINED ${name}_TESTS)\n"
      "  set(env [==[${env}]==])\n"
      "  if(NOT \"\$ENV{TARQ_TEST_LC_NUMERIC}\" STREQUAL \"\")\n"
      "    list(REMOVE_ITEM env LC_ALL=C.UTF-8)\n"
      "    list(APPEND env LC_ALL= LANG=C.UTF-8 \"LC_NUMERIC=\$ENV{TARQ_TEST_LC_NUMERIC}\")\n"
      "    if(NOT \"\$ENV{TARQ_TEST_LOCPATH}\" STREQUAL \"\")\n"
      "      list(APPEND env \"LOCPATH=\$ENV{TARQ_TEST_LOCPATH}\")\n"
      "    endif()\n"
      "  endif()\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
      "    LABELS [==[${T_FOLDER};${T_KIND}]==]\n"
      "    ENVIRONMENT \"\${env}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
  endif()
endfunction()

# tarq_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program under bin/bench.
function(tarq_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  tarq_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
