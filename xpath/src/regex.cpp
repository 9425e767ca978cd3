// fn:matches, fn:replace and fn:tokenize patterns: translated into RE2 syntax by the shared
// translator in its F&O dialect (strict, searching, "^" and "$" as anchors at the text's
// ends), compiled once.
#include "regex.hpp"

#include <re2/re2.h>

#include "base/regex_translate.hpp"

namespace xpath::detail {

Regex::~Regex() = default;

base::Result<std::shared_ptr<const Regex>, std::string> Regex::compile(std::string_view pattern) {
  static const base::RegexDialect kFo;  // the defaults: F&O
  auto t = base::translate_regex(pattern, kFo);
  if (!t) return base::Err(t.error());
  std::string translated = std::move(t->re2);
  int groups = t->groups;
  std::uint64_t min_chars = t->min_chars;
  bool oversized = t->oversized;
  std::shared_ptr<Regex> r(new Regex());
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_max_mem(16 << 20);
  r->re_ = std::make_unique<RE2>(translated, options);
  if (!r->re_->ok()) return base::Err("the pattern cannot be compiled: " + r->re_->error());
  r->translated_ = std::move(translated);
  r->groups_ = groups;
  r->min_chars_ = min_chars;
  r->oversized_ = oversized;
  r->matches_empty_ = oversized ? min_chars == 0 : RE2::PartialMatch("", *r->re_);
  return std::shared_ptr<const Regex>(std::move(r));
}

bool Regex::find(std::string_view text, std::size_t from,
                 std::vector<std::string_view>& groups) const {
  std::size_t n = static_cast<std::size_t>(groups_) + 1;
  re2::StringPiece found[10];
  std::vector<re2::StringPiece> more;
  re2::StringPiece* out = found;
  if (n > 10) {
    more.resize(n);
    out = more.data();
  }
  // A start inside the text keeps the anchors at the text's own ends.
  bool ok = re_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(),
                       RE2::UNANCHORED, out, static_cast<int>(n));
  groups.assign(n, std::string_view());
  if (!ok) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (out[k].data()) groups[k] = std::string_view(out[k].data(), out[k].size());
  }
  return true;
}

}  // namespace xpath::detail
