# The program folder as "cmake --install build --prefix <folder>" lays it out: the programs,
# their libraries and the files the program reads beside itself, all in one folder, as in
# the build's bin folder. The simulated devices and the tests stay out.
install(TARGETS TARQ Gradmoor Pulsor Vexcalc Bresko TARQ.resources
  RUNTIME DESTINATION . COMPONENT Program
  LIBRARY DESTINATION . COMPONENT Program)
install(FILES ${TARQ_BIN_DIR}/Warning.gif ${TARQ_BIN_DIR}/resettings.aec DESTINATION . COMPONENT Program)
install(DIRECTORY ${TARQ_BIN_DIR}/media ${TARQ_BIN_DIR}/icons DESTINATION . COMPONENT Program)
# The document type and the program's desktop entry, laid out as under a data folder
# ("share"), naming the program where it is installed.
install(CODE "execute_process(COMMAND \"$<TARGET_FILE:tarq-desktopfiles>\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share\" \"\${CMAKE_INSTALL_PREFIX}/TARQ\"
    COMMAND_ERROR_IS_FATAL ANY)"
  COMPONENT Program)
