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
