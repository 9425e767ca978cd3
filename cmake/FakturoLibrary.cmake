include("${CMAKE_CURRENT_LIST_DIR}/IncludeCheck.cmake")
set(FAKTURO_INCLUDE_CHECK "${CMAKE_CURRENT_LIST_DIR}/IncludeCheck.cmake")

# fakturo_library(NAME <target> DIR <dir> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A static library from <dir>/src/**.cpp (and any further SOURCES, such as generated files) with
# public headers in <dir>/include. DEPS are the libraries its public headers need; PRIVATE_DEPS
# those only its sources use. Nothing else is linked, so these lists are the library's arrows.
function(fakturo_library)
  cmake_parse_arguments(L "" "NAME;DIR" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${L_DIR}/src/*.cpp")
  add_library(${L_NAME} STATIC ${_srcs} ${L_SOURCES})
  target_include_directories(${L_NAME} PUBLIC "${L_DIR}/include" PRIVATE "${L_DIR}/src")
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  target_compile_options(${L_NAME} PRIVATE ${FAKTURO_LIBRARY_WARNINGS})
  fakturo_guard_includes(${L_NAME} "${L_DIR}")
endfunction()

# fakturo_guard_includes(<target> <dir>)
# Refuses an include into a src/ folder by a relative path (IncludeCheck.cmake) in any source,
# header or test below <dir>: when CMake configures, and before <target> is built whenever one
# of those files has changed.
function(fakturo_guard_includes target dir)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.hpp" "${dir}/*.h"
       "${dir}/*.in")
  fakturo_check_includes(LABEL "${target}" FILES ${_files})
  set(_list "${CMAKE_CURRENT_BINARY_DIR}/${target}_include_check.txt")
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_include_check.stamp")
  string(REPLACE ";" "\n" _text "${_files}")
  file(CONFIGURE OUTPUT "${_list}" CONTENT "${_text}\n")
  add_custom_command(OUTPUT "${_stamp}"
    COMMAND ${CMAKE_COMMAND} -DLABEL=${target} -DFILE_LIST=${_list} -DSTAMP=${_stamp}
            -P "${FAKTURO_INCLUDE_CHECK}"
    DEPENDS ${_files} "${_list}" "${FAKTURO_INCLUDE_CHECK}"
    COMMENT "Checking the includes of ${target}" VERBATIM)
  add_custom_target(${target}_include_check DEPENDS "${_stamp}")
  add_dependencies(${target} ${target}_include_check)
endfunction()

# fakturo_test(NAME <target> SOURCES ... [DEPS ...] [PREFIX <prefix>])
# One GoogleTest binary; its cases are listed when ctest runs, not at build time. With a
# PREFIX ("reading.") every case is named <prefix><suite>.<case>, so that
# `ctest -R '^reading\.'` runs the tests of that one library.
function(fakturo_test)
  cmake_parse_arguments(T "" "NAME;PREFIX" "SOURCES;DEPS" ${ARGN})
  if(NOT FAKTURO_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    FAKTURO_SAMPLES_DIR="${FAKTURO_SAMPLES_DIR}"
    FAKTURO_SHARED_DIR="${FAKTURO_SHARED_DIR}"
    FAKTURO_ARTEFACTS_DIR="${FAKTURO_ARTEFACTS_DIR}"
    FAKTURO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${T_PREFIX}"
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endfunction()
