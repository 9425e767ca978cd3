/*
 * Turns byte offsets into line and column numbers, both counted from 1. make_line_index records
 * where the lines of a repaired text start; a binary search over those starts then finds the line,
 * and the column is counted from its start. A LineIndexTable keeps one index per document, and its
 * form decides whether the text, only its continuation-byte offsets, or neither is kept for the
 * column. A table may be filled from a source on first use, so its changing methods call filled()
 * first.
 */
#include "corvel/parser/location.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace corvel {
namespace {

// Index of the line holding offset: the last line start at or before it.
std::size_t line_of(const std::vector<std::uint64_t>& starts, std::uint64_t offset) {
  // With starts 0, 4, 9 and offset 5, upper_bound stops at 9 (index 2), so the line is 1.
  if (starts.empty()) return 0;
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  return it == starts.begin() ? 0 : static_cast<std::size_t>(it - starts.begin()) - 1;
}

std::uint64_t line_start(const std::vector<std::uint64_t>& starts, std::size_t line) {
  return starts.empty() ? 0 : starts[line];
}

}  // namespace

std::string to_string(const SourceLocation& location) {
  return location.document + ":" + std::to_string(location.line) + ":" +
         std::to_string(location.column);
}

LineIndex make_line_index(std::string document, std::string_view bytes) {
  LineIndex index;
  index.document = std::move(document);
  // Line starts are offsets into this repaired text, the same string locate_offset walks.
  index.text = base::to_valid_utf8(bytes, base::Utf8Repair::with_continuations);
  const std::string& t = index.text;
  index.line_starts.push_back(0);
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') {
      index.line_starts.push_back(i + 1);
    } else if (t[i] == '\r') {
      // CR LF is one break: "a\r\nb" gives starts 0 and 3.
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
      index.line_starts.push_back(i + 1);
    }
  }
  return index;
}

SourceLocation locate_offset(const LineIndex& index, std::uint64_t offset) {
  std::size_t line = line_of(index.line_starts, offset);
  std::uint64_t start = line_start(index.line_starts, line);
  // An offset past the end counts as the end.
  std::uint64_t stop = std::min<std::uint64_t>(offset, index.text.size());
  std::uint64_t column = 1;
  for (std::uint64_t i = start; i < stop; ++i) {
    // Count characters by their lead bytes.
    if ((static_cast<unsigned char>(index.text[i]) & 0xC0) != 0x80) ++column;
  }
  return SourceLocation{index.document, line + 1, column};
}

TextCharacters text_characters(std::string_view text) {
  TextCharacters c;
  c.size = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Offsets are gathered in ascending order, which the binary searches in locate rely on.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) c.continuations.push_back(i);
  }
  return c;
}

LineIndexTable::LineIndexTable(Form form, std::function<LineIndexTable()> source)
    : form_(form), pending_(std::make_unique<Pending>()) {
  pending_->source = std::move(source);
}

// Runs the source once and takes over its entries but not its form, so the source must build what
// form_ promises.
const LineIndexTable& LineIndexTable::filled() const {
  if (pending_) {
    base::call_once(pending_->once, [this] {
      LineIndexTable read = pending_->source();
      entries_ = std::move(read.entries_);
      characters_ = std::move(read.characters_);
    });
  }
  return *this;
}

void LineIndexTable::push(LineIndex index) {
  filled();
  // Must precede the clearing of the text it counts.
  if (form_ == Form::Counted) characters_.push_back(text_characters(index.text));
  if (form_ != Form::Full) {
    index.text.clear();
    index.text.shrink_to_fit();
  }
  entries_.push_back(std::move(index));
}

void LineIndexTable::push_counted(LineIndex index, TextCharacters characters) {
  filled();
  index.text.clear();
  entries_.push_back(std::move(index));
  characters_.push_back(std::move(characters));
}

// Only shrinks. The two lists are tested apart because characters_ is filled only for counted
// entries.
void LineIndexTable::truncate(std::size_t count) {
  filled();
  if (count < entries_.size()) entries_.resize(count);
  if (count < characters_.size()) characters_.resize(count);
}

std::optional<SourceLocation> locate(const LineIndexTable& table, std::uint64_t offset,
                                     std::size_t document_index) {
  if (document_index >= table.size()) return std::nullopt;
  const LineIndex& index = table.at(document_index);
  if (table.form() == LineIndexTable::Form::Full) return locate_offset(index, offset);
  std::size_t line = line_of(index.line_starts, offset);
  std::uint64_t start = line_start(index.line_starts, line);
  if (table.form() == LineIndexTable::Form::Counted) {
    // The full form's count of lead bytes: the bytes up to the offset less the continuations.
    const TextCharacters& c = table.characters(document_index);
    const std::uint64_t stop = std::min(offset, c.size);
    // Also keeps the unsigned subtraction below from wrapping.
    if (stop <= start) return SourceLocation{index.document, line + 1, 1};
    const auto& k = c.continuations;
    // For "aéb" and offset 3, one continuation byte lies before it, so the column is 1 + 3 - 1 =
    // 3.
    const auto continued =
        std::lower_bound(k.begin(), k.end(), stop) - std::lower_bound(k.begin(), k.end(), start);
    return SourceLocation{index.document, line + 1,
                          1 + (stop - start) - static_cast<std::uint64_t>(continued)};
  }
  // Without text or counts the column is in bytes: the same offset gives 4.
  std::uint64_t column = 1 + (offset >= start ? offset - start : 0);
  return SourceLocation{index.document, line + 1, column};
}

}  // namespace corvel
