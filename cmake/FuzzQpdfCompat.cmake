# qpdf 11's JSON.hh does not compile with clang in C++20: clang instantiates the constexpr
# destructor of std::vector<JSON> inside JSON's own definition, where JSON is incomplete. The
# fuzz build (clang) therefore reads a copy of that one header, made here at configure time,
# whose JSON_array destructor is only declared; nothing in this project uses qpdf's JSON.
find_file(FAKTURO_QPDF_JSON_HEADER qpdf/JSON.hh REQUIRED)
file(READ "${FAKTURO_QPDF_JSON_HEADER}" _json)
string(REPLACE "virtual ~JSON_array() = default;" "virtual ~JSON_array();" _json "${_json}")
file(WRITE "${CMAKE_BINARY_DIR}/qpdf_compat/qpdf/JSON.hh" "${_json}")
include_directories(BEFORE "${CMAKE_BINARY_DIR}/qpdf_compat")
