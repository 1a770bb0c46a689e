# Registers a test program's cases with ctest a few at a time: each ctest
# test runs up to GROUP_SIZE cases of one suite in one process. A test
# program built with the sanitizers takes most of a second to start and end,
# which for one process per case was more than the cases themselves.
#
#   qivo_add_test_groups(<target> GROUP_SIZE <n> CASE_TIMEOUT <seconds> LABEL <label> [LOCKS <lock>...]
#                        [LAUNCHER <program>])
#
# LAUNCHER, when given, runs each group (as `<program> <test program> ...`).
#
# The cases are listed when ctest starts (again only once the program was
# rebuilt or the way they are registered changed); a group is named after its suite ("Suite" or "Suite#2"), and its
# output names every case that failed. A group's time bound is CASE_TIMEOUT
# for each of its cases.
function(qivo_add_test_groups target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "GROUP_SIZE;CASE_TIMEOUT;LABEL;LAUNCHER" "LOCKS")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups_include.cmake)
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake)
  string(REPLACE ";" "," locks "${arg_LOCKS}")
  file(GENERATE OUTPUT ${script} CONTENT
"set(exe \"$<TARGET_FILE:${target}>\")
set(listed \"${listed}\")
if(NOT EXISTS \"\${exe}\")
  add_test(${target}_NOT_BUILT \"\${exe}\")
  return()
endif()
if(NOT EXISTS \"\${listed}\" OR \"\${exe}\" IS_NEWER_THAN \"\${listed}\"
   OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN \"\${listed}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/GroupedTestsList.cmake\")
  qivo_list_test_groups(\"\${exe}\" \"\${listed}\" ${target} ${arg_GROUP_SIZE} ${arg_CASE_TIMEOUT}
    \"${CMAKE_CURRENT_BINARY_DIR}\" \"${arg_LABEL}\" \"${locks}\" \"${arg_LAUNCHER}\")
endif()
include(\"\${listed}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
