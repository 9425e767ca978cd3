# The system libraries, each as one target fakturo::<name> that the libraries link.
#
# A target whose property FAKTURO_STATIC is true (the program, when FAKTURO_STATIC_PROGRAM is
# on) links the libraries' static archives instead of their shared objects: a program that
# loads no shared library but libc starts in a fraction of the time. The property is read on
# the target being linked, so the tests and benchmarks keep the shared objects.
#
# fakturo_dependency(NAME <name> PKG <pkg-config module> STATIC <archive>... [SYSTEM <flag>...])
function(fakturo_dependency)
  cmake_parse_arguments(D "" "NAME;PKG" "STATIC;SYSTEM" ${ARGN})
  string(TOUPPER "FAKTURO_DEP_${D_NAME}" _prefix)
  pkg_check_modules(${_prefix} REQUIRED IMPORTED_TARGET ${D_PKG})
  set(_archives)
  foreach(_a ${D_STATIC})
    find_library(FAKTURO_ARCHIVE_${_a} NAMES lib${_a}.a)
    if(NOT FAKTURO_ARCHIVE_${_a})
      set(_archives "")
      break()
    endif()
    list(APPEND _archives "${FAKTURO_ARCHIVE_${_a}}")
  endforeach()
  add_library(fakturo_dep_${D_NAME} INTERFACE)
  if(_archives)
    set(_static "$<BOOL:$<TARGET_PROPERTY:FAKTURO_STATIC>>")
    target_link_libraries(fakturo_dep_${D_NAME} INTERFACE
      "$<$<NOT:${_static}>:PkgConfig::${_prefix}>"
      "$<${_static}:${_archives};${D_SYSTEM}>")
    target_include_directories(fakturo_dep_${D_NAME} INTERFACE ${${_prefix}_INCLUDE_DIRS})
  else()
    # No static archive on this system: the program links the shared object too.
    target_link_libraries(fakturo_dep_${D_NAME} INTERFACE PkgConfig::${_prefix})
  endif()
  add_library(fakturo::${D_NAME} ALIAS fakturo_dep_${D_NAME})
endfunction()

fakturo_dependency(NAME crypto PKG libcrypto STATIC crypto SYSTEM dl Threads::Threads)
fakturo_dependency(NAME icu PKG icu-uc STATIC icuuc icudata SYSTEM dl m Threads::Threads)
fakturo_dependency(NAME expat PKG expat STATIC expat SYSTEM m)
fakturo_dependency(NAME re2 PKG re2 STATIC re2 SYSTEM Threads::Threads)
fakturo_dependency(NAME brotlidec PKG libbrotlidec STATIC brotlidec brotlicommon)
# qpdf, always from its static archive: its cryptography is OpenSSL's (fakturo/pdf/src/crypto.cpp),
# registered through a part of qpdf that only the archive holds (the shared object does not
# export it). qpdf's own GnuTLS provider, which would bring GnuTLS, its libraries and p11-kit
# (no static archive in Debian), is left out of every link: the one reference to it, its
# constructor in qpdf's provider table, is defined by an object file ahead of the archive
# (fakturo/pdf/link/), so the archive member is never pulled in. Nothing calls it: the OpenSSL
# provider is made the default before any document is read.
pkg_check_modules(FAKTURO_DEP_QPDF REQUIRED libqpdf)
set(_qpdf_archives)
foreach(_a qpdf z jpeg)
  find_library(FAKTURO_ARCHIVE_${_a} NAMES lib${_a}.a REQUIRED)
  list(APPEND _qpdf_archives "${FAKTURO_ARCHIVE_${_a}}")
endforeach()
add_library(fakturo_dep_qpdf INTERFACE)
target_link_libraries(fakturo_dep_qpdf INTERFACE
  "$<TARGET_OBJECTS:fakturo_qpdf_without_gnutls>" ${_qpdf_archives} atomic Threads::Threads)
target_include_directories(fakturo_dep_qpdf INTERFACE ${FAKTURO_DEP_QPDF_INCLUDE_DIRS})
add_library(fakturo::qpdf ALIAS fakturo_dep_qpdf)
