# Includes that reach into a src/ folder: a quoted include whose path holds "../" or a folder
# named src (../x.hpp, ../../reading/src/x.hpp, fakturo/reading/src/x.hpp). A library's src/ is
# its own; other libraries use its public headers and link it, so that the links name every
# arrow between them.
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

# fakturo_include_check_tests()
# ctest cases "include_check.<name>": the check run on one generated file each, refused or
# accepted. The files are written into the build folder, so that no source file of the
# repository ever holds such an include.
function(fakturo_include_check_tests)
  set(_refused
    "parent_folder|#include \"../../reading/src/field_collection.hpp\""
    "src_of_another_library|#include \"fakturo/pdf/src/filters.hpp\""
    "src_at_the_start|#include \"src/filters.hpp\""
    "blanks_around_the_hash|  #  include \"../filters.hpp\"")
  set(_accepted
    "public_headers|#include \"fakturo/pdf/reader.hpp\"\n#include <vector>"
    "src_inside_a_name|#include \"corvel/srcdoc.hpp\"\n#include \"fakturo/resrc/x.hpp\""
    "mentioned_in_a_comment|// not #include \"../x.hpp\"")
  set(_dir "${CMAKE_BINARY_DIR}/include_check")
  foreach(_group refused accepted)
    foreach(_case IN LISTS _${_group})
      string(REGEX REPLACE "\\|.*" "" _name "${_case}")
      string(REGEX REPLACE "^[^|]*\\|" "" _text "${_case}")
      string(REPLACE "\\n" "\n" _text "${_text}")
      file(WRITE "${_dir}/${_name}.cpp" "${_text}\n")
      file(WRITE "${_dir}/${_name}.txt" "${_dir}/${_name}.cpp\n")
      add_test(NAME include_check.${_name}
               COMMAND ${CMAKE_COMMAND} -DLABEL=${_name} -DFILE_LIST=${_dir}/${_name}.txt
                       -P "${FAKTURO_INCLUDE_CHECK}")
      if(_group STREQUAL "refused")
        set_tests_properties(include_check.${_name} PROPERTIES
          PASS_REGULAR_EXPRESSION "an include reaches into a src/ folder")
      endif()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND FILE_LIST)
  file(STRINGS "${FILE_LIST}" _files)
  fakturo_check_includes(LABEL "${LABEL}" FILES ${_files})
  if(STAMP)
    file(TOUCH "${STAMP}")
  endif()
endif()
