# Ribbon, status and caption bars, view-group tabs, grid splitter and the location-node pane.
find_package(Qt6 REQUIRED COMPONENTS Test)
tarq_test(UiKit_ribbon_gui FOLDER UiKit KIND gui
  SOURCES QtAppEnvironment.cpp RibbonDemo.cpp RibbonTest.cpp BarsTest.cpp TabsTest.cpp
  LIBS UiKit KEMCommon Qt6::Test)
tarq_test(UiKit_splitter_unit FOLDER UiKit KIND unit
  SOURCES GridSplitterTest.cpp
  LIBS UiKit)
tarq_test(UiKit_ribbon_xvfb FOLDER UiKit KIND xvfb
  SOURCES QtAppEnvironment.cpp RibbonDemo.cpp RibbonShotTest.cpp TabsInputTest.cpp
  LIBS UiKit KEMCommon Qt6::Test)
