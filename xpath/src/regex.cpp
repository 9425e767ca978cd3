// fn:matches, fn:replace and fn:tokenize patterns: translated into RE2 syntax by the shared
// translator in its F&O dialect (strict, searching, "^" and "$" as anchors at the text's
// ends), compiled once.
#include "regex.hpp"

#include <re2/re2.h>

#include "base/regex_translate.hpp"

namespace xpath::detail {

Regex::~Regex() = default;

base::Result<std::shared_ptr<const Regex>, std::string> Regex::prepare(std::string_view pattern) {
  static const base::RegexDialect kFo;  // the defaults: F&O
  auto t = base::translate_regex(pattern, kFo);
  if (!t) return base::Err(t.error());
  std::shared_ptr<Regex> r(new Regex());
  r->translated_ = std::move(t->re2);
  r->groups_ = t->groups;
  r->min_chars_ = t->min_chars;
  r->oversized_ = t->oversized;
  return std::shared_ptr<const Regex>(std::move(r));
}

base::Result<std::shared_ptr<const Regex>, std::string> Regex::compile(std::string_view pattern) {
  auto r = prepare(pattern);
  if (r && !(*r)->usable()) return base::Err((*r)->error());
  return r;
}

void Regex::build() const {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_max_mem(16 << 20);
  auto re = std::make_unique<RE2>(translated_, options);
  if (!re->ok()) {
    error_ = "the pattern cannot be compiled: " + re->error();
    return;
  }
  matches_empty_ = oversized_ ? min_chars_ == 0 : RE2::PartialMatch("", *re);
  re_ = std::move(re);
}

bool Regex::usable() const {
  base::call_once(built_, [this] { build(); });
  return re_ != nullptr;
}

bool Regex::matches_in(std::string_view text) const {
  if (!usable()) return false;
  return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                    nullptr, 0);
}

bool Regex::find(std::string_view text, std::size_t from,
                 std::vector<std::string_view>& groups) const {
  groups.clear();
  if (!usable()) return false;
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
