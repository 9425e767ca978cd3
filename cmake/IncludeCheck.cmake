# Includes that reach into a src/ folder: `#include "../x.hpp"`, `#include "../../reading/src/x.hpp"`,
# `#include "fakturo/reading/src/x.hpp"`. A library's src/ is its own; other libraries use its
# public headers and link it, so that the links name every arrow between them.
#
# fakturo_check_includes(LABEL <name> FILES <file>...)
#   stops CMake with the offending lines. Run at configure time by fakturo_library, and again
#   at build time whenever one of the files changes (cmake -P this file with LABEL and
#   FILE_LIST, a file that lists the files one per line).
function(fakturo_check_includes)
  cmake_parse_arguments(C "" "LABEL" "FILES" ${ARGN})
  set(_found "")
  foreach(_f IN LISTS C_FILES)
    file(STRINGS "${_f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*/)?(src/|\\.\\./)")
    foreach(_l IN LISTS _lines)
      string(APPEND _found "\n  ${_f}: ${_l}")
    endforeach()
  endforeach()
  if(_found)
    message(FATAL_ERROR "${C_LABEL}: an include reaches into a src/ folder (\"../\" or \"src/\" in "
      "its path); include the other library's public header and link that library instead:"
      "${_found}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND FILE_LIST)
  file(STRINGS "${FILE_LIST}" _files)
  fakturo_check_includes(LABEL "${LABEL}" FILES ${_files})
  if(STAMP)
    file(TOUCH "${STAMP}")
  endif()
endif()
