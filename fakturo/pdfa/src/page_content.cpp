#include "page_content.hpp"

#include <string>

#include "fakturo/pdfa/pdfa.hpp"

namespace fakturo::pdfa {
namespace {

using pdf::Object;

constexpr std::uint64_t kBudget = kPdfaMaxPageContentBytes;

// One pass: a line has content when a byte before its first "%" is not white space.
bool has_content_line(std::string_view bytes) {
  bool comment = false;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r':
      case '\n':
        comment = false;
        break;
      case '\t':
      case '\f':
      case ' ':
        break;
      case '%':
        comment = true;
        break;
      default:
        if (!comment) return true;
    }
  }
  return false;
}

}  // namespace

bool PageContent::has_content(const Object& page) {
  // The reader resolves the reference itself; it reads an object whose body is only a
  // reference as a number, so no chain of references is ever met here.
  Object contents = page.get("Contents");
  if (!contents.is_reference()) return read_contents(contents);
  auto known = contents_.find(contents.id());
  if (known != contents_.end()) return known->second;
  bool answer = read_contents(contents);
  contents_.emplace(contents.id(), answer);
  return answer;
}

// A stream, or an array whose indirect elements are read in order; direct elements and
// references to anything but a stream are passed over.
bool PageContent::read_contents(const Object& contents) {
  Budget budget;
  if (contents.is_stream()) return stream_has_content(contents, budget);
  const std::size_t n = contents.size();
  for (std::size_t i = 0; i < n; ++i) {
    Object part = contents.at(i);
    if (!part.is_reference() || !part.is_stream()) continue;
    if (stream_has_content(part, budget)) return true;
  }
  return false;
}

bool PageContent::stream_has_content(const Object& stream, Budget& budget) {
  Stream& s = summary(stream);
  // Stored bytes are bounded as well as decoded ones: a filter can turn much input into little
  // or no output, and such a stream would never reach the decoded limit.
  if (s.stored > kBudget - budget.stored) return true;
  budget.stored += s.stored;
  if (s.outcome == Outcome::unread) decode(stream, s);

  const std::uint64_t left = budget.buffered >= kBudget ? 0 : kBudget - budget.buffered;
  switch (s.outcome) {
    case Outcome::decoded:
      if (s.length > left) return true;  // decoding within what is left stops at the limit
      budget.buffered += s.length + 1;
      return s.content;
    case Outcome::failed:
      // Within a smaller limit the filters would have stopped at it first; stored bytes that
      // do not fit count as content too.
      if (s.length > left || s.stored > left) return true;
      budget.buffered += s.stored + 1;
      return s.content;
    case Outcome::over_limit:
    case Outcome::unread:
      break;
  }
  return true;
}

PageContent::Stream& PageContent::summary(const Object& stream) {
  auto [it, added] = streams_.try_emplace(stream.id());
  if (added) it->second.stored = doc_.raw_length(stream).value_or(0);
  return it->second;
}

// Decodes once within the whole page budget; what any smaller budget would give follows from
// the lengths kept.
void PageContent::decode(const Object& stream, Stream& s) {
  std::uint64_t produced = 0;
  auto data = doc_.decoded(stream, kBudget, &produced);
  if (data) {
    s.outcome = Outcome::decoded;
    s.length = data->size();
    s.content = has_content_line(*data);
  } else if (data.error() == pdf::DecodeError::limit_exceeded) {
    s.outcome = Outcome::over_limit;
  } else {
    s.outcome = Outcome::failed;
    s.length = produced;
    if (s.stored <= kBudget) {
      std::string raw = doc_.raw_prefix(stream, kBudget).value_or(std::string());
      s.content = has_content_line(raw);
    }
  }
}

}  // namespace fakturo::pdfa
