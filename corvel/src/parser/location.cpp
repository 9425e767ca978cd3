#include "corvel/parser/location.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace corvel {
namespace {

// Index of the line holding offset: the last line start at or before it.
std::size_t line_of(const std::vector<std::uint64_t>& starts, std::uint64_t offset) {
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
  index.text = base::to_valid_utf8(bytes, base::Utf8Repair::WithContinuations);
  const std::string& t = index.text;
  index.line_starts.push_back(0);
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') {
      index.line_starts.push_back(i + 1);
    } else if (t[i] == '\r') {
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
      index.line_starts.push_back(i + 1);
    }
  }
  return index;
}

SourceLocation locate_offset(const LineIndex& index, std::uint64_t offset) {
  std::size_t line = line_of(index.line_starts, offset);
  std::uint64_t start = line_start(index.line_starts, line);
  std::uint64_t stop = std::min<std::uint64_t>(offset, index.text.size());
  std::uint64_t column = 1;
  for (std::uint64_t i = start; i < stop; ++i) {
    // Count characters by their lead bytes.
    if ((static_cast<unsigned char>(index.text[i]) & 0xC0) != 0x80) ++column;
  }
  return SourceLocation{index.document, line + 1, column};
}

void LineIndexTable::push(LineIndex index) {
  if (form_ == Form::Compact) {
    index.text.clear();
    index.text.shrink_to_fit();
  }
  entries_.push_back(std::move(index));
}

void LineIndexTable::truncate(std::size_t count) {
  if (count < entries_.size()) entries_.resize(count);
}

std::optional<SourceLocation> locate(const LineIndexTable& table, std::uint64_t offset,
                                     std::size_t document_index) {
  if (document_index >= table.size()) return std::nullopt;
  const LineIndex& index = table.at(document_index);
  if (table.form() == LineIndexTable::Form::Full) return locate_offset(index, offset);
  std::size_t line = line_of(index.line_starts, offset);
  std::uint64_t start = line_start(index.line_starts, line);
  std::uint64_t column = 1 + (offset >= start ? offset - start : 0);
  return SourceLocation{index.document, line + 1, column};
}

}  // namespace corvel
