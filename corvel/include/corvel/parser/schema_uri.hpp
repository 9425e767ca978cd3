// URI arithmetic of the schema loader: schemes, splitting a reference, resolving it against a
// base (RFC 3986 section 5.2), normalising absolute URIs (sections 6.2.2 and 6.2.3), the key
// under which a document is registered, and the lexical normalisation of file paths.
//
//   resolve_uri_reference("../common/b.xsd", "quor-xsd://ubl/maindoc/a.xsd");
//       // "quor-xsd://ubl/common/b.xsd"
//   normalize_absolute_uri("HTTP://H:80");   // "http://h/"
//   normalize_path("./a//b/./c");            // "a/b/c"
//
// None of these fails: malformed escapes are copied, pieces that do not parse stay as
// written. Locations under "embedded://" are kept exactly as written. Only ASCII letters are
// ever case-folded. Pure functions, except that the file-system canonicalisations read the
// file system (never the network).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvel {

struct UriParts {
  std::string_view path;
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// The scheme before the first ':' (an ASCII letter, then letters, digits, '+', '-', '.'); a
// one-letter drive prefix such as "C:" counts as a scheme.
std::optional<std::string_view> uri_scheme(std::string_view text);
// The components of a reference; slices of the text.
UriParts split_uri_reference(std::string_view text);
// The reference resolved against the base: RFC 3986 resolution when either has a scheme,
// file-path joining when neither has.
std::string resolve_uri_reference(std::string_view reference, std::string_view base);
std::string normalize_absolute_uri(std::string_view uri);
std::string remove_dot_segments(std::string_view path);
std::string recompose_uri(std::optional<std::string_view> scheme,
                          std::optional<std::string_view> authority, std::string_view path,
                          std::optional<std::string_view> query,
                          std::optional<std::string_view> fragment);
// Escapes of unreserved characters decoded, the hex digits of the others upper-cased.
std::string percent_normalize(std::string_view text);
std::optional<std::string_view> default_port(std::string_view lower_case_scheme);
// Lexical: separators collapsed, "." dropped, ".." taking back a preceding name.
std::string normalize_path(std::string_view path);
// An absolute path of an existing file becomes its canonical path; anything else unchanged.
std::string canonicalize_if_absolute(std::string_view text);
// The key of the set's document map: file URIs and paths as canonical paths, other URIs as
// they are.
std::string normalize_uri(std::string_view text);

}  // namespace corvel
