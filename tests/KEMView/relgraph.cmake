# The correlation and distribution graph: its data side, the view, its more-Y-axes dialog
# and its picture.
tarq_test(KEMView_relgraph_unit FOLDER TARQ KIND unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RelGraphModelTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/LogEnvironment.cpp
  LIBS RelGraphModel)
if(TARGET KEMView)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  tarq_test(KEMView_relgraph_gui FOLDER TARQ KIND gui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtAppEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/RelGraphViewTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/MultiYAxisDialogTest.cpp
    LIBS KEMRelGraphView HardDrive Qt6::Test)
  tarq_test(KEMView_relgraph_xvfb FOLDER TARQ KIND xvfb
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QtAppEnvironment.cpp ${CMAKE_CURRENT_LIST_DIR}/RelGraphShotTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/MultiYAxisShotTest.cpp
    LIBS KEMRelGraphView HardDrive Qt6::Test)
  add_dependencies(KEMView_relgraph_xvfb TARQ.resources)
endif()
