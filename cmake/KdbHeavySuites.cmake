# The heavy between-process suites (crash states, killed and dead writers,
# eight writers, damaged tables, index repair, the compound file's crash
# tests): each runs as a CTest test of its own with a timeout of three times
# its run in the sanitized test build on two cores (the middle figure,
# measured with `taskset -c 0,1` on a machine busy with other builds, so a
# quiet 2-core machine takes less).  A suite whose run grows past a third of
# its timeout gets a new measurement here.
#   suite                              seconds timeout
set(kdb_heavy_suites
  "Levels/FolderCrashTest               66   200"
  "Levels/TableKillTest                 50   150"
  "LevelsAndFinders/DeadWriterTest      13    40"
  "Levels/EightWritersTest              19    60"
  "Levels/TableDamageTest               20    60"
  "Levels/TableIndexRepairLevelTest     64   200"
  "TableIndexRepairTest                 44   140"
  "SingleFileCrashTest                  66   200"
  "CompoundFileCrashTest                33   100"
  "CompoundFileKillTest                 21    70"
)
set(KDB_OWN_SUITES)
foreach(row ${kdb_heavy_suites})
  string(REGEX MATCH "^([A-Za-z0-9_/]+) +([0-9]+) +([0-9]+)$" matched "${row}")
  if(NOT matched)
    message(FATAL_ERROR "KdbHeavySuites.cmake: a row is not 'suite seconds timeout': ${row}")
  endif()
  list(APPEND KDB_OWN_SUITES "${CMAKE_MATCH_1}=${CMAKE_MATCH_3}")
endforeach()
list(JOIN KDB_OWN_SUITES "|" KDB_OWN_SUITES)
