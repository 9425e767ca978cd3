// The loader's URI arithmetic.
#include "corvel/parser/schema_uri.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvel {
namespace {

struct ResolveCase {
  const char* name;
  const char* reference;
  const char* base;
  const char* expected;
};

// Each ResolveCase becomes a separate test, so one failing reference is reported by its own name
// and does not hide the others.
class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, AgainstBase) {
  EXPECT_EQ(resolve_uri_reference(GetParam().reference, GetParam().base), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Uri, Resolve,
    ::testing::Values(
        ResolveCase{"ParentDirectory", "../common/b.xsd", "quor-xsd://ubl/maindoc/a.xsd",
                    "quor-xsd://ubl/common/b.xsd"},
        ResolveCase{"KeepsFragment", "b.xsd#part", "quor-xsd://s/a.xsd", "quor-xsd://s/b.xsd#part"},
        ResolveCase{"EmbeddedUnchanged", "embedded://Xml.xsd/./x", "quor-xsd://s/a.xsd",
                    "embedded://Xml.xsd/./x"},
        ResolveCase{"EmptyBase", "b.xsd", "", "b.xsd"},
        ResolveCase{"RelativePaths", "../b.xsd", "dir/a.xsd", "b.xsd"},
        ResolveCase{"PathSibling", "c/./d.xsd", "x/y/a.xsd", "x/y/c/d.xsd"},
        ResolveCase{"AbsoluteReference", "/no/such/b.xsd", "x/a.xsd", "/no/such/b.xsd"},
        ResolveCase{"AuthorityInReference", "//h/p/../q", "s://a/b", "s://h/q"},
        ResolveCase{"EmptyReferenceKeepsQuery", "", "s://a/b?q", "s://a/b?q"},
        ResolveCase{"RootedPath", "/x/../y", "s://a/b/c", "s://a/y"},
        ResolveCase{"BaseWithoutPath", "x", "s://a", "s://a/x"},
        ResolveCase{"TooManyParents", "../../../x", "s://a/b/c", "s://a/x"},
        ResolveCase{"SchemeReferenceNormalised", "HTTP://H:80", "s://a/b", "http://h/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Uri, NormaliseAbsolute) {
  EXPECT_EQ(normalize_absolute_uri("HTTP://H:80"), "http://h/");
  // Host case and the default port 443 disappear, and %7e becomes "~" because that character needs
  // no escape. The user part keeps its place before the "@".
  EXPECT_EQ(normalize_absolute_uri("https://u%7e@Host.EXAMPLE:443/a"), "https://u~@host.example/a");
  // The colons inside the brackets belong to the IPv6 address; only the one after "]" starts a
  // port, and 8080 stays because it is not http's default.
  EXPECT_EQ(normalize_absolute_uri("http://[::1]:8080/a"), "http://[::1]:8080/a");
  EXPECT_EQ(normalize_absolute_uri("http://[::1]/a"), "http://[::1]/a");
  EXPECT_EQ(normalize_absolute_uri("file:/tmp/a.xsd"), "file:///tmp/a.xsd");
  EXPECT_EQ(normalize_absolute_uri("file://localhost/tmp/a.xsd"), "file:///tmp/a.xsd");
  // %2f only gets upper-case digits: decoded, it would become a path separator and change the
  // segments.
  EXPECT_EQ(normalize_absolute_uri("quor-xsd://s/a/./b/../c%7e%2f"), "quor-xsd://s/a/c~%2F");
  EXPECT_EQ(normalize_absolute_uri("no-scheme/../x"), "no-scheme/../x");
  // An escape that is not two hex digits, or is cut off at the end, passes through unchanged.
  EXPECT_EQ(percent_normalize("%41%2a%zz%"), "A%2A%zz%");
}

TEST(Uri, Components) {
  EXPECT_FALSE(uri_scheme("1abc:x"));
  EXPECT_FALSE(uri_scheme(":x"));
  // By syntax alone a drive letter is a scheme, so callers that handle such paths cannot tell them
  // apart through this function.
  EXPECT_EQ(uri_scheme("C:\\x"), std::optional<std::string_view>("C"));
  UriParts p = split_uri_reference("s://auth/p?q#f?g");
  EXPECT_EQ(p.scheme, std::optional<std::string_view>("s"));
  EXPECT_EQ(p.authority, std::optional<std::string_view>("auth"));
  EXPECT_EQ(p.path, "/p");
  EXPECT_EQ(p.query, std::optional<std::string_view>("q"));
  // The first "#" ends the query, so a later "?" is plain text of the fragment.
  EXPECT_EQ(p.fragment, std::optional<std::string_view>("f?g"));
  EXPECT_EQ(remove_dot_segments("/a/b/c/./../../g"), "/a/g");
  EXPECT_EQ(remove_dot_segments("mid/content=5/../6"), "mid/6");
  EXPECT_EQ(normalize_path("/../a"), "/a");
  // A relative path keeps a leading ".." since there is nothing to cancel it, whereas the rooted
  // path above drops it. Here "a/.." cancels and "../b" remains.
  EXPECT_EQ(normalize_path("../a/../b"), "../b");
  EXPECT_EQ(normalize_path("./a//b/./c"), "a/b/c");
  EXPECT_EQ(default_port("wss"), std::optional<std::string_view>("443"));
  EXPECT_FALSE(default_port("file"));
}

TEST(Uri, DocumentKeys) {
  // Private URIs are their own key, whatever their spelling.
  EXPECT_EQ(normalize_uri("quor-xsd://s/A/../b.xsd"), "quor-xsd://s/A/../b.xsd");
  // File URIs and paths of existing files become the canonical path.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("corvel-uri-test-" + std::to_string(::getpid()));
  // "sub" has to exist, because the spelling "sub/../a b.xsd" is resolved through the file system.
  std::filesystem::create_directories(dir / "sub");
  // The temporary stream closes at the end of this statement, so the file exists before
  // canonical(), which throws for a missing path.
  std::ofstream(dir / "a b.xsd") << "x";
  // The expected value comes from canonical() rather than from `dir`, as the temporary folder may
  // itself be reached through a symbolic link.
  std::string canonical = std::filesystem::canonical(dir / "a b.xsd").string();
  std::string spelled = (dir / "sub" / ".." / "a b.xsd").string();
  EXPECT_EQ(normalize_uri(spelled), canonical);
  std::string uri = "file://" + (dir / "a%20b.xsd").string() + "?q#frag";
  // The key decodes %20 and drops the query, but keeps the fragment.
  EXPECT_EQ(normalize_uri(uri), canonical + "#frag");
  EXPECT_EQ(normalize_uri("file://other-host/x.xsd"), "file://other-host/x.xsd");
  EXPECT_EQ(canonicalize_if_absolute(spelled), canonical);
  EXPECT_EQ(canonicalize_if_absolute("relative/x.xsd"), "relative/x.xsd");
  // A path without a file behind it has no canonical form to take and stays as written.
  EXPECT_EQ(normalize_uri("/no/such/file.xsd"), "/no/such/file.xsd");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvel
