// Regular expressions of fn:matches, fn:replace and fn:tokenize: the XML Schema dialect as
// F&O extends it, translated into RE2 syntax and run by RE2 in linear time. Internal.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/once.hpp"
#include "base/result.hpp"

namespace re2 {
class RE2;
}

namespace xpath::detail {

// A pattern has two RE2 programs, each built on its first use: one of its ASCII translation
// in RE2's Latin-1 encoding, for ASCII texts (most of what invoices hold), and the full one
// in UTF-8 for the rest. XPath's \d, \s, "." and negated classes are large Unicode classes
// that make the UTF-8 program large and slow to build; their ASCII members are few. On an
// ASCII text both match alike, with the same byte offsets.
class Regex {
 public:
  // Translates and compiles a pattern; the error is the message of FORX0002.
  static base::Result<std::shared_ptr<const Regex>, std::string> compile(std::string_view pattern);
  // Translates a pattern and leaves its RE2 programs to be built when they are first used
  // (usable()): for patterns known to compile, which their build compiled already and most
  // of which a run never reaches. The error is that of the translation.
  static base::Result<std::shared_ptr<const Regex>, std::string> prepare(std::string_view pattern);
  // The prepared pattern of a text known to compile, one per text in the process, so that
  // queries and images with the same pattern share its programs; on any thread. Known to
  // compile, it is usable() without building a program.
  static base::Result<std::shared_ptr<const Regex>, std::string> shared(std::string_view pattern);
  // Records a text known to compile (a built image's pattern), to be prepared when first asked.
  static void know(std::string_view pattern);
  // The shared pattern of a known text, or null for any other.
  static std::shared_ptr<const Regex> known(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Whether the pattern can run, on any thread; false when RE2 cannot build its program (the
  // message of FORX0002 is then error()). A compiled pattern has proved its full program
  // already, a shared or known one its build did; any other prepared one builds its ASCII
  // program here, and the full one only when that fails.
  bool usable() const;
  const std::string& error() const { return error_; }

  int groups() const { return groups_; }
  // Whether the pattern matches the empty string, found on the first ask (without a program
  // when every match needs a character).
  bool matches_empty() const;
  // A pattern that repeats something more than RE2's 1000 times cannot run; a text with fewer
  // characters than min_chars() cannot match it anyway.
  bool oversized() const { return oversized_; }
  std::uint64_t min_chars() const { return min_chars_; }

  // A pattern that is one ASCII character or class (perhaps in a group) runs without RE2: each
  // match is one byte of its set, on any text (UTF-8 puts no ASCII byte inside a character).
  bool by_bytes() const { return by_bytes_; }
  // The program that runs on a text, built on first use: the ASCII one for an ASCII text (for
  // any text when the pattern names nothing beyond ASCII) where RE2 builds it, else the full
  // one; null when RE2 cannot build that (error()), which a usable() pattern meets only if it
  // was prepared without being known to compile.
  const re2::RE2* program_for(std::string_view text) const;
  // The program for fn:matches on a text, which only tells whether the text holds a match:
  // that of the test translation (base::RegexTranslation::test_re2), without groups, in ASCII or
  // in full as program_for chooses; a compiled pattern's full program. Null as program_for.
  const re2::RE2* test_program_for(std::string_view text) const;
  // False when the text holds none of the ASCII characters of which every match holds one
  // (base::RegexTranslation::needs): then nothing matches, and no program need be built.
  // True for a pattern without such characters and for one that runs by its byte set.
  bool may_match(std::string_view text) const;
  // Whether the program (null: the byte set) matches somewhere in the text: fn:matches, which
  // needs neither the span nor the groups (RE2 then runs its forward search alone and stops at
  // the first match). A text longer than any match of the pattern holds none, whichever
  // program: the test program may leave that to this bound.
  bool matches_in(const re2::RE2* re, std::string_view text) const;
  // The program's (null: the byte set's) first match at or after byte `from`: its byte span
  // and the spans of the groups (unset groups have a null data pointer). False when there is
  // none.
  bool find(const re2::RE2* re, std::string_view text, std::size_t from,
            std::vector<std::string_view>& groups) const;

  // The translations, in the Latin-1 encoding for ASCII texts and in UTF-8 (tests).
  const std::string& ascii_translated() const { return ascii_translated_; }
  const std::string& ascii_test_translated() const { return ascii_test_translated_; }
  std::string full_translated() const;
  // The two programs, built on first use (tests).
  const re2::RE2* ascii_program() const;
  const re2::RE2* full_program() const;
  // The programs of the test translation, ASCII or full, built on first use; null when RE2
  // cannot build it (tests).
  const re2::RE2* test_program(bool ascii) const;

 private:
  Regex() = default;
  // The pattern with its ASCII translation, no program built.
  static base::Result<std::shared_ptr<Regex>, std::string> translate(std::string_view pattern);

  struct Built {
    base::OnceFlag once;
    std::unique_ptr<re2::RE2> own;
    const re2::RE2* re = nullptr;  // own, or another program of the pattern that serves alike
  };
  // The program of a translation, with its groups or without, or null when RE2 refuses it
  // (then `error` is set).
  static std::unique_ptr<re2::RE2> build(const std::string& translated, bool latin1,
                                         std::string* error, bool groups);

  std::string pattern_;
  std::string ascii_translated_;
  std::string ascii_test_translated_;
  int groups_ = 0;
  bool oversized_ = false;
  bool beyond_ascii_ = false;  // the ASCII program serves ASCII texts only
  bool by_bytes_ = false;
  std::uint64_t bytes_[2] = {0, 0};  // by_bytes_: the set, one bit per ASCII byte
  bool needs_ = false;
  std::uint64_t needed_[2] = {0, 0};  // needs_: every match holds one of these bytes
  std::uint64_t min_chars_ = 0;
  // The most characters a match of a pattern anchored at both ends can have, where the test
  // translation leaves that bound to matches_in (base::RegexTranslation::max_chars).
  std::uint64_t max_chars_ = UINT64_MAX;
  bool compiled_ = false;  // the full program was proved by compile()
  bool known_ = false;     // shared() or known(): a build compiled the text
  mutable Built ascii_, full_, test_ascii_, test_full_;
  mutable std::string error_;  // of the full program, set while it is built
  // -1 unknown, else whether the empty string matches.
  mutable std::atomic<signed char> matches_empty_{-1};
};

}  // namespace xpath::detail
