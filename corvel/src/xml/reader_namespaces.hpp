// The reader's own namespace scopes, kept only for its namespace checks. One stack of bindings
// per prefix and one mark per declaring element: declaring and closing a scope cost the
// element's own declarations, never a copy of everything in scope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvel::detail {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

inline std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

class ReaderNamespaces {
 public:
  struct Resolved {
    std::uint64_t hash;
    std::string_view name;
  };

  // Records one binding of the element at depth (an empty name undeclares the prefix).
  void declare(std::uint64_t depth, std::string_view prefix, std::string_view name);
  // Removes the bindings of the innermost mark; false when there is none.
  bool pop_scope();
  // Depth of the innermost mark, if any.
  std::optional<std::uint64_t> innermost_depth() const {
    if (marks_.empty()) return std::nullopt;
    return marks_.back().depth;
  }
  // "xml" always resolves to the XML namespace; otherwise the innermost non-empty binding.
  std::optional<Resolved> resolve(std::string_view prefix) const;
  // Prefixes other than "xml" whose innermost binding is non-empty.
  std::uint64_t in_scope() const { return in_scope_; }

 private:
  struct Binding {
    std::string name;
    std::uint64_t hash;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, std::vector<Binding>, Hash, std::equal_to<>>;
  struct Mark {
    std::uint64_t depth;
    std::size_t length;
  };

  // The last prefixes resolved, as map nodes: a node stays valid until its prefix is erased.
  struct Recent {
    const std::string* prefix = nullptr;
    const Map::value_type* node = nullptr;
  };
  mutable Recent recent_[4];
  mutable unsigned next_recent_ = 0;

  Map map_;
  std::vector<Map::value_type*> bindings_;  // declared prefixes in declaration order
  std::vector<Mark> marks_;
  std::uint64_t in_scope_ = 0;
};

}  // namespace corvel::detail
