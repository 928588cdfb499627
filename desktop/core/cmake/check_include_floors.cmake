# Fails when a file of a folder of desktop/core/src includes a file of a folder above it. The
# folders are floors, listed here once from the bottom up; a file may include its own floor and
# any floor below, and anything outside these folders (the engine's headers, the library's).
# Every folder of src/ must be on the list, so that a new folder is given its place.
# Usage: cmake -DSOURCE_DIR=<desktop/core/src> -P this
cmake_minimum_required(VERSION 3.25)
set(floors i18n account text workspace view)

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "no source folder: '${SOURCE_DIR}'")
endif()

file(GLOB entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SOURCE_DIR}/${entry}" AND NOT entry IN_LIST floors)
    message(FATAL_ERROR "src/${entry}/ has no place in the list of floors of ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endforeach()

list(JOIN floors "|" floor_pattern)
set(violations "")
set(checked 0)
foreach(floor IN LISTS floors)
  list(FIND floors "${floor}" level)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${floor}/*.h" "${SOURCE_DIR}/${floor}/*.cc")
  if(NOT files)
    message(FATAL_ERROR "src/${floor}/ holds no source file")
  endif()
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${floor_pattern})/")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "[\"<](${floor_pattern})/[^\">]*" target "${line}")
      string(SUBSTRING "${target}" 1 -1 target)
      string(REGEX MATCH "^[^/]+" target_floor "${target}")
      list(FIND floors "${target_floor}" target_level)
      if(target_level GREATER level)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        string(APPEND violations "  ${name} (${floor}) includes ${target} (${target_floor})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN floors " < " order)
  message(FATAL_ERROR "includes that climb the floors ${order}:\n${violations}")
endif()
message(STATUS "${checked} files of desktop/core/src include only their own floor or lower ones")
