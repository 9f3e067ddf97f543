# The file and folder pickers through the host and the off-screen picture.
tarq_test(UiKit_wrappers_gui FOLDER UiKit KIND gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtAppEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/WrappersTest.cpp
  LIBS UiKit)
