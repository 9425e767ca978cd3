# `cmake --install` of the build into a fresh folder: the program, and nothing else, lands in
# bin/ and runs from there.
#   cmake -DBUILD_DIR=<build tree> -DPREFIX=<scratch folder> -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ended with ${status}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
if(NOT installed STREQUAL "bin/fakturo_check")
  message(FATAL_ERROR "installed: ${installed} (expected bin/fakturo_check alone)")
endif()
execute_process(COMMAND "${PREFIX}/bin/fakturo_check" --version RESULT_VARIABLE status
                OUTPUT_VARIABLE out)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT status EQUAL 0 OR NOT out MATCHES "\"program\":\"fakturo_check\"")
  message(FATAL_ERROR "the installed program answered ${status}: ${out}")
endif()
