# String table, English resource library, program tables, class registry, global objects.
tarq_test(KEMCommon_strings FOLDER KEMCommon KIND unit
  SOURCES StringTableTest.cpp ProgramTablesTest.cpp ClassRegistryTest.cpp GlobalObjectsTest.cpp
  LIBS KEMCommon)
# The tests load the English library from the build tree.
add_dependencies(KEMCommon_strings TARQ.resources)
