tarq_test(KEMView_relgraph_unit FOLDER KEMView KIND unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RelGraphModelTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/LogEnvironment.cpp
  LIBS RelGraphModel)
