// Regular expressions of fn:matches, fn:replace and fn:tokenize: the XML Schema dialect as
// F&O extends it, translated into RE2 syntax and run by RE2 in linear time. Internal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/once.hpp"
#include "base/result.hpp"

namespace re2 {
class RE2;
}

namespace xpath::detail {

class Regex {
 public:
  // Translates and compiles a pattern; the error is the message of FORX0002.
  static base::Result<std::shared_ptr<const Regex>, std::string> compile(std::string_view pattern);
  // Translates a pattern and leaves its RE2 program to be built when it is first used
  // (usable()): for the patterns of stored queries, which their build compiled already and most
  // of which a run never reaches. The error is that of the translation.
  static base::Result<std::shared_ptr<const Regex>, std::string> prepare(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Builds the RE2 program once, on any thread; false when RE2 cannot build it (the message
  // of FORX0002 is then error()). The members below need it built.
  bool usable() const;
  const std::string& error() const { return error_; }

  const re2::RE2& re() const { return *re_; }
  int groups() const { return groups_; }
  bool matches_empty() const { return matches_empty_; }
  const std::string& translated() const { return translated_; }
  // A pattern that repeats something more than RE2's 1000 times cannot run; a text with fewer
  // characters than min_chars() cannot match it anyway.
  bool oversized() const { return oversized_; }
  std::uint64_t min_chars() const { return min_chars_; }

  // Whether the pattern matches somewhere in the text: fn:matches, which needs neither the span
  // nor the groups (RE2 then runs its forward search alone and stops at the first match).
  bool matches_in(std::string_view text) const;
  // The first match at or after byte `from`: its byte span and the spans of the groups
  // (unset groups have a null data pointer). False when there is none.
  bool find(std::string_view text, std::size_t from, std::vector<std::string_view>& groups) const;

 private:
  Regex() = default;
  void build() const;

  mutable base::OnceFlag built_;
  mutable std::unique_ptr<re2::RE2> re_;
  mutable std::string error_;
  mutable bool matches_empty_ = false;
  std::string translated_;
  int groups_ = 0;
  bool oversized_ = false;
  std::uint64_t min_chars_ = 0;
};

}  // namespace xpath::detail
