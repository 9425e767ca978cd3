/*
 * Splits, normalises and resolves URI references and file paths as text, and asks the file system
 * only for the canonical form of a file that exists. Resolution takes one of three routes: a
 * reference with a scheme stands alone, a base with a scheme is merged with the reference part by
 * part, and otherwise both are handled as paths. The first two end in URI normalisation, except
 * for embedded references, and the third in path canonicalisation. Nothing is reported as an
 * error: text that does not fit a form is kept or copied literally.
 */
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"
#include "corvel/parser/schema_uri.hpp"

namespace corvel {
namespace {

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// -1 marks a character that is not a hex digit, so callers test both digits for >= 0 before
// combining them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string path_text(const std::filesystem::path& p) { return base::to_valid_utf8(p.string()); }

// The canonical path of an existing file, else none.
std::optional<std::string> canonical_file(std::string_view path) {
  // The error_code overloads keep file system failures from throwing; a missing file and a failed
  // query both end as none.
  std::error_code ec;
  std::filesystem::path p{std::string(path)};
  if (!std::filesystem::exists(p, ec) || ec) return std::nullopt;
  std::filesystem::path c = std::filesystem::canonical(p, ec);
  if (ec) return std::nullopt;
  return path_text(c);
}

}  // namespace

// The result is a view into text. All characters before the first ':' must fit the scheme form, so
// "a/b:c" has no scheme because of the '/'.
std::optional<std::string_view> uri_scheme(std::string_view text) {
  std::size_t i = text.find(':');
  if (i == std::string_view::npos || i == 0 || !is_alpha(text[0])) return std::nullopt;
  for (std::size_t k = 1; k < i; ++k) {
    char c = text[k];
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
  }
  return text.substr(0, i);
}

UriParts split_uri_reference(std::string_view text) {
  UriParts p;
  std::string_view rest = text;
  if (auto s = uri_scheme(text)) {
    p.scheme = s;
    rest = text.substr(s->size() + 1);
  }
  // The fragment is cut before the query because a '?' after '#' belongs to the fragment:
  // "x?a#b?c" has query "a" and fragment "b?c".
  if (std::size_t h = rest.find('#'); h != std::string_view::npos) {
    p.fragment = rest.substr(h + 1);
    rest = rest.substr(0, h);
  }
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
    p.query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  // An authority can be present but empty: "///a" gives an empty authority and the path "/a".
  // Without a further '/' the whole rest is the authority and the path is empty.
  if (rest.size() >= 2 && rest.substr(0, 2) == "//") {
    std::string_view after = rest.substr(2);
    std::size_t slash = after.find('/');
    p.authority = after.substr(0, slash);
    p.path = slash == std::string_view::npos ? std::string_view() : after.substr(slash);
  } else {
    p.path = rest;
  }
  return p;
}

// Moves one segment at a time from in to out, and a ".." takes the last one back. For "/a/b/../c",
// out grows to "/a/b", is cut to "/a" and ends as "/a/c".
std::string remove_dot_segments(std::string_view path) {
  std::string in(path), out;
  // Removes the last segment together with its '/'. On an empty out it does nothing, so "/../a"
  // gives "/a".
  auto cut_last = [&] {
    std::size_t s = out.rfind('/');
    out.erase(s == std::string::npos ? 0 : s);
  };
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0 || in.rfind("/./", 0) == 0) {
      // Two characters fit both cases: "./a" becomes "a", while "/./a" keeps its second slash and
      // becomes "/a".
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0) {
      in.erase(0, 3);
      cut_last();
    } else if (in == "/..") {
      in = "/";
      cut_last();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search starts after a leading '/', which moves along with its segment. Starting at 0
      // would find that same slash, move nothing and never end the loop.
      std::size_t start = in[0] == '/' ? 1 : 0;
      std::size_t next = in.find('/', start);
      if (next == std::string::npos) next = in.size();
      out.append(in, 0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// A delimiter is written for each part that is present, even when it is empty, so an empty query
// keeps its '?' and an empty authority its "//".
std::string recompose_uri(std::optional<std::string_view> scheme,
                          std::optional<std::string_view> authority, std::string_view path,
                          std::optional<std::string_view> query,
                          std::optional<std::string_view> fragment) {
  std::string out;
  if (scheme) out.append(*scheme).push_back(':');
  if (authority) out.append("//").append(*authority);
  out.append(path);
  if (query) out.append("?").append(*query);
  if (fragment) out.append("#").append(*fragment);
  return out;
}

// Decodes escapes of letters, digits, '-', '.', '_' and '~', and keeps other escapes with
// upper-case hex digits: "%7ea%2f" becomes "~a%2F". A '%' without two hex digits after it is
// copied as it is.
std::string percent_normalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      char c = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      if (is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out.push_back(c);
      } else {
        out.push_back('%');
        for (int k = 1; k <= 2; ++k) {
          char h = text[i + k];
          out.push_back(h >= 'a' && h <= 'f' ? static_cast<char>(h - 'a' + 'A') : h);
        }
      }
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The comparison is exact, so the scheme must already be in lower case. normalize_absolute_uri
// also uses a hit here to decide that an empty path becomes "/".
std::optional<std::string_view> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return std::nullopt;
}

std::string normalize_absolute_uri(std::string_view uri) {
  if (!uri_scheme(uri)) return std::string(uri);
  UriParts p = split_uri_reference(uri);
  std::string scheme = ascii_lower(*p.scheme);
  std::optional<std::string> authority;
  if (p.authority) {
    std::string_view a = *p.authority;
    std::optional<std::string_view> userinfo;
    std::string_view host_port = a;
    if (std::size_t at = a.rfind('@'); at != std::string_view::npos) {
      userinfo = a.substr(0, at);
      host_port = a.substr(at + 1);
    }
    std::optional<std::string_view> port;
    std::string_view host = host_port;
    // Inside brackets colons are part of the host, so only one after ']' starts a port:
    // "[a::b]:81" has host "[a::b]" and port "81".
    if (std::size_t bracket = host_port.rfind(']'); bracket != std::string_view::npos) {
      std::size_t colon = host_port.find(':', bracket);
      if (colon != std::string_view::npos) {
        port = host_port.substr(colon + 1);
        host = host_port.substr(0, colon);
      }
    } else if (std::size_t colon = host_port.rfind(':'); colon != std::string_view::npos) {
      port = host_port.substr(colon + 1);
      host = host_port.substr(0, colon);
    }
    std::string out;
    if (userinfo) out.append(percent_normalize(*userinfo)).push_back('@');
    out.append(ascii_lower(percent_normalize(host)));
    std::optional<std::string_view> dflt = default_port(scheme);
    // An empty port and the scheme's default port are both dropped, so "host:" and "host:80" under
    // http become "host".
    if (port && !port->empty() && !(dflt && *port == *dflt)) out.append(":").append(*port);
    authority = std::move(out);
  }
  if (scheme == "file") {
    // Gives the spellings of a local file one form: a rooted path with no authority, with an empty
    // one or with localhost ends up with the empty authority.
    if (!authority && !p.path.empty() && p.path[0] == '/') authority = std::string();
    if (authority && *authority == "localhost") authority = std::string();
  }
  // Decoding comes first so that an escaped "%2E%2E" is seen as ".." and removed with the other
  // dot segments.
  std::string path = remove_dot_segments(percent_normalize(p.path));
  if (authority && path.empty() && default_port(scheme)) path = "/";
  std::optional<std::string> query, fragment;
  if (p.query) query = percent_normalize(*p.query);
  if (p.fragment) fragment = percent_normalize(*p.fragment);
  auto view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  return recompose_uri(scheme, view(authority), path, view(query), view(fragment));
}

std::string resolve_uri_reference(std::string_view reference, std::string_view base) {
  if (uri_scheme(reference)) {
    if (reference.rfind("embedded://", 0) == 0) return std::string(reference);
    return normalize_absolute_uri(reference);
  }
  if (uri_scheme(base)) {
    UriParts r = split_uri_reference(reference), b = split_uri_reference(base);
    std::optional<std::string_view> authority, query;
    std::string path;
    if (r.authority) {
      authority = r.authority;
      path = remove_dot_segments(r.path);
      query = r.query;
    } else if (r.path.empty()) {
      path = std::string(b.path);
      // An empty reference path keeps the base path, and the base query too unless the reference
      // has its own, even an empty one. The base fragment is not carried over in any branch.
      query = r.query ? r.query : b.query;
      authority = b.authority;
    } else if (r.path[0] == '/') {
      path = remove_dot_segments(r.path);
      query = r.query;
      authority = b.authority;
    } else {
      std::string merged;
      if (b.authority && b.path.empty()) {
        merged = "/" + std::string(r.path);
      } else {
        std::size_t slash = b.path.rfind('/');
        // The reference replaces the base's last segment: "/d/a.xsd" with "../b.xsd" merges to
        // "/d/../b.xsd", which then reduces to "/b.xsd".
        merged = slash == std::string_view::npos
                     ? std::string(r.path)
                     : std::string(b.path.substr(0, slash + 1)) + std::string(r.path);
      }
      path = remove_dot_segments(merged);
      query = r.query;
      authority = b.authority;
    }
    return normalize_absolute_uri(recompose_uri(b.scheme, authority, path, query, r.fragment));
  }
  std::string joined;
  if (!reference.empty() && reference[0] == '/') {
    joined = std::string(reference);
  } else {
    // A trailing separator does not make a component.
    std::string_view bv = base;
    while (bv.size() > 1 && bv.back() == '/') bv.remove_suffix(1);
    // The last component of the base counts as the file name and is dropped: "/d/a.xsd" gives
    // "/d", "a.xsd" gives "." and "/a.xsd" gives "/".
    std::size_t slash = bv.rfind('/');
    std::string p = slash == std::string_view::npos || bv == "/" ? "."
                    : slash == 0                                 ? "/"
                                                                 : std::string(bv.substr(0, slash));
    joined = (p.empty() ? std::string() : p + "/") + std::string(reference);
    joined = normalize_path(joined);
  }
  return canonicalize_if_absolute(joined);
}

std::string normalize_path(std::string_view path) {
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // A ".." removes the component before it, unless that is itself a kept "..". With nothing to
      // remove it stays in a relative path and vanishes at the root: "../a" is kept, "/../a"
      // becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(c);
      }
      continue;
    }
    parts.push_back(c);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out.push_back('/');
    out.append(parts[k]);
  }
  return out;
}

std::string canonicalize_if_absolute(std::string_view text) {
  if (uri_scheme(text) || text.empty() || text[0] != '/') return std::string(text);
  if (auto c = canonical_file(text)) return *c;
  return std::string(text);
}

std::string normalize_uri(std::string_view text) {
  if (auto scheme = uri_scheme(text)) {
    if (!iequals(*scheme, "file")) return std::string(text);
    UriParts p = split_uri_reference(text);
    // A file URI that names another host has no local path, so it comes back unchanged.
    if (p.authority && !p.authority->empty() && !iequals(*p.authority, "localhost")) {
      return std::string(text);
    }
    std::string decoded;
    for (std::size_t i = 0; i < p.path.size(); ++i) {
      // Unlike percent_normalize, this decodes every valid escape, because the result is used as a
      // file path: "%20" becomes a space.
      if (p.path[i] == '%' && i + 2 < p.path.size() && hex_value(p.path[i + 1]) >= 0 &&
          hex_value(p.path[i + 2]) >= 0) {
        decoded.push_back(
            static_cast<char>(hex_value(p.path[i + 1]) * 16 + hex_value(p.path[i + 2])));
        i += 2;
      } else {
        decoded.push_back(p.path[i]);
      }
    }
    if (!base::is_valid_utf8(decoded)) return std::string(text);
    std::string out = canonical_file(decoded).value_or(decoded);
    // The fragment is added only after the file lookup, and without decoding, since it is not part
    // of the path.
    if (p.fragment) out.append("#").append(*p.fragment);
    return out;
  }
  // Relative text is looked up as well, against the current directory, which
  // canonicalize_if_absolute does not do.
  if (auto c = canonical_file(text)) return *c;
  return std::string(text);
}

}  // namespace corvel
