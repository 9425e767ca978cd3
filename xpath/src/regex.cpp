// fn:matches, fn:replace and fn:tokenize patterns: translated into RE2 syntax by the shared
// translator in its F&O dialect (strict, searching, "^" and "$" as anchors at the text's
// ends), each program built once.
#include "regex.hpp"

#include <re2/re2.h>

#include <unordered_map>

#include "base/regex_translate.hpp"
#include "base/utf8.hpp"

namespace xpath::detail {

namespace {

const base::RegexDialect& fo_dialect(bool ascii) {
  static const base::RegexDialect kFo;  // the defaults: F&O
  static const base::RegexDialect kFoAscii = [] {
    base::RegexDialect d;
    d.ascii = true;
    return d;
  }();
  return ascii ? kFoAscii : kFo;
}

}  // namespace

Regex::~Regex() = default;

base::Result<std::shared_ptr<Regex>, std::string> Regex::translate(std::string_view pattern) {
  auto t = base::translate_regex(pattern, fo_dialect(true));
  if (!t) return base::Err(t.error());
  std::shared_ptr<Regex> r(new Regex());
  r->pattern_ = std::string(pattern);
  r->ascii_translated_ = std::move(t->re2);
  r->ascii_test_translated_ = std::move(t->test_re2);
  r->groups_ = t->groups;
  r->min_chars_ = t->min_chars;
  if (t->max_chars) r->max_chars_ = *t->max_chars;
  r->oversized_ = t->oversized;
  r->beyond_ascii_ = t->beyond_ascii;
  if (t->needs) {
    r->needs_ = true;
    for (const auto& [lo, hi] : *t->needs) {
      for (char32_t c = lo; c <= hi; ++c) r->needed_[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
  }
  if (t->one_char && !t->beyond_ascii) {
    r->by_bytes_ = true;
    for (const auto& [lo, hi] : *t->one_char) {
      for (char32_t c = lo; c <= hi; ++c) r->bytes_[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
  }
  return r;
}

base::Result<std::shared_ptr<const Regex>, std::string> Regex::prepare(std::string_view pattern) {
  auto r = translate(pattern);
  if (!r) return base::Err(r.error());
  return std::shared_ptr<const Regex>(std::move(r).value());
}

base::Result<std::shared_ptr<const Regex>, std::string> Regex::compile(std::string_view pattern) {
  auto r = translate(pattern);
  if (!r) return base::Err(r.error());
  if (!(*r)->full_program()) return base::Err((*r)->error());
  (*r)->compiled_ = true;
  return std::shared_ptr<const Regex>(std::move(r).value());
}

namespace {

// The patterns known to compile, by text; a null entry is not prepared yet.
struct Shared {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const Regex>> by_text;
};

Shared& shared_patterns() {
  // Kept to the end of the process, not freed at exit.
  static Shared& all = *new Shared;
  return all;
}

}  // namespace

base::Result<std::shared_ptr<const Regex>, std::string> Regex::shared(std::string_view pattern) {
  Shared& all = shared_patterns();
  std::lock_guard lock(all.mutex);
  std::shared_ptr<const Regex>& slot = all.by_text[std::string(pattern)];
  if (slot) return slot;
  auto r = translate(pattern);
  if (!r) return base::Err(r.error());
  (*r)->known_ = true;
  slot = std::move(r).value();
  return slot;
}

void Regex::know(std::string_view pattern) {
  Shared& all = shared_patterns();
  std::lock_guard lock(all.mutex);
  all.by_text.try_emplace(std::string(pattern));
}

std::shared_ptr<const Regex> Regex::known(std::string_view pattern) {
  Shared& all = shared_patterns();
  std::lock_guard lock(all.mutex);
  auto it = all.by_text.find(std::string(pattern));
  if (it == all.by_text.end()) return nullptr;
  if (!it->second) {
    auto r = translate(pattern);
    if (!r) return nullptr;
    (*r)->known_ = true;
    it->second = std::move(r).value();
  }
  return it->second;
}

std::unique_ptr<re2::RE2> Regex::build(const std::string& translated, bool latin1,
                                       std::string* error, bool groups) {
  RE2::Options options;
  options.set_log_errors(false);
  // Without groups RE2 leaves out their instructions: a smaller program, built faster.
  options.set_never_capture(!groups);
  options.set_encoding(latin1 ? RE2::Options::EncodingLatin1 : RE2::Options::EncodingUTF8);
  options.set_max_mem(16 << 20);
  auto re = std::make_unique<RE2>(translated, options);
  if (!re->ok()) {
    if (error) *error = "the pattern cannot be compiled: " + re->error();
    return nullptr;
  }
  return re;
}

std::string Regex::full_translated() const {
  auto t = base::translate_regex(pattern_, fo_dialect(false));
  return t ? std::move(t->re2) : std::string();
}

const re2::RE2* Regex::ascii_program() const {
  base::call_once(ascii_.once, [this] {
    ascii_.own = build(ascii_translated_, true, nullptr, true);
    ascii_.re = ascii_.own.get();
  });
  return ascii_.re;
}

const re2::RE2* Regex::full_program() const {
  base::call_once(full_.once, [this] {
    auto t = base::translate_regex(pattern_, fo_dialect(false));
    if (!t) {
      error_ = t.error();
      return;
    }
    full_.own = build(t->re2, false, &error_, true);
    full_.re = full_.own.get();
  });
  return full_.re;
}

const re2::RE2* Regex::test_program(bool ascii) const {
  Built& b = ascii ? test_ascii_ : test_full_;
  base::call_once(b.once, [&] {
    if (ascii) {
      // Nothing left out and no groups to leave out: the program is the ASCII one.
      if (groups_ == 0 && ascii_test_translated_ == ascii_translated_) {
        b.re = ascii_program();
        return;
      }
      b.own = build(ascii_test_translated_, true, nullptr, false);
    } else if (auto t = base::translate_regex(pattern_, fo_dialect(false))) {
      b.own = build(t->test_re2, false, nullptr, false);
    }
    b.re = b.own.get();
  });
  return b.re;
}

bool Regex::usable() const {
  if (compiled_ || by_bytes_ || known_) return true;
  return ascii_program() != nullptr || full_program() != nullptr;
}

const re2::RE2* Regex::test_program_for(std::string_view text) const {
  if (compiled_) return full_program();
  const bool ascii = !beyond_ascii_ || base::is_ascii(text);
  if (const re2::RE2* re = test_program(ascii)) return re;
  // Not expected: the test's program is a part of the whole one.
  return program_for(text);
}

const re2::RE2* Regex::program_for(std::string_view text) const {
  // A compiled pattern has its full program already: a second one would cost more than it
  // saves. A pattern that names nothing beyond ASCII matches any text alike in both.
  if (!compiled_ && (!beyond_ascii_ || base::is_ascii(text))) {
    if (const re2::RE2* re = ascii_program()) return re;
  }
  return full_program();
}

bool Regex::matches_empty() const {
  signed char known = matches_empty_.load(std::memory_order_relaxed);
  if (known < 0) {
    bool empty = false;
    if (oversized_) {
      empty = min_chars_ == 0;
    } else if (by_bytes_ || needs_) {
      empty = false;
    } else if (const re2::RE2* re = program_for({})) {
      empty = RE2::PartialMatch("", *re);
    }
    known = empty ? 1 : 0;
    matches_empty_.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

namespace {

// The first byte at or after `from` in the set, or npos.
std::size_t find_byte(const std::uint64_t (&set)[2], std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 && ((set[b >> 6] >> (b & 63)) & 1) != 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool Regex::may_match(std::string_view text) const {
  return !needs_ || by_bytes_ || find_byte(needed_, text, 0) != std::string_view::npos;
}

bool Regex::matches_in(const re2::RE2* re, std::string_view text) const {
  if (!re) return find_byte(bytes_, text, 0) != std::string_view::npos;
  // The test program leaves the text's length to be compared here; a byte is at most a
  // character.
  if (text.size() > max_chars_ && base::utf8_length(text) > max_chars_) return false;
  return re->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                   nullptr, 0);
}

bool Regex::find(const re2::RE2* re, std::string_view text, std::size_t from,
                 std::vector<std::string_view>& groups) const {
  groups.clear();
  std::size_t n = static_cast<std::size_t>(groups_) + 1;
  if (!re) {
    const std::size_t at = find_byte(bytes_, text, from);
    groups.assign(n, std::string_view());
    if (at == std::string_view::npos) return false;
    // The group, if any, is the whole match.
    for (std::string_view& g : groups) g = text.substr(at, 1);
    return true;
  }
  re2::StringPiece found[10];
  std::vector<re2::StringPiece> more;
  re2::StringPiece* out = found;
  if (n > 10) {
    more.resize(n);
    out = more.data();
  }
  // A start inside the text keeps the anchors at the text's own ends.
  bool ok = re->Match(re2::StringPiece(text.data(), text.size()), from, text.size(),
                      RE2::UNANCHORED, out, static_cast<int>(n));
  groups.assign(n, std::string_view());
  if (!ok) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (out[k].data()) groups[k] = std::string_view(out[k].data(), out[k].size());
  }
  return true;
}

}  // namespace xpath::detail
