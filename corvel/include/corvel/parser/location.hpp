// Source locations: the engine records byte offsets while it works and turns an offset into
// (document, line, column) only when it reports an error.
//
//   LineIndex index = make_line_index("a.xsd", bytes);
//   SourceLocation loc = locate_offset(index, 42);
//   to_string(loc);  // "a.xsd:3:7"
//
//   LineIndexTable table(LineIndexTable::Form::Compact);
//   table.push(std::move(index));
//   std::optional<SourceLocation> l = locate(table, 42, 0);
//
// Values; a LineIndexTable is read-only once built and may then be shared between threads
// (one read on demand fills itself once, under a once-flag).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/once.hpp"

namespace corvel {

struct SourceLocation {
  std::string document;      // the document's URI as the loader knows it
  std::uint64_t line = 1;    // 1-based
  std::uint64_t column = 1;  // 1-based
  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

// "{document}:{line}:{column}".
std::string to_string(const SourceLocation& location);

// The line starts of one document: 0, then the offset after every LF, after every CR LF pair
// (one entry, after the LF) and after every CR not followed by LF.
struct LineIndex {
  std::string document;
  std::string text;  // the document as UTF-8, invalid sequences replaced by U+FFFD
  std::vector<std::uint64_t> line_starts;
};

// Builds the line index of a document in one scan.
LineIndex make_line_index(std::string document, std::string_view bytes);

// The location of a byte offset; the column counts characters from the line start. An offset
// beyond the text counts as the end of the text.
SourceLocation locate_offset(const LineIndex& index, std::uint64_t offset);

// What the columns of the full form need of a document's text: its size and the offsets of the
// bytes that continue a character (10xxxxxx), ascending.
struct TextCharacters {
  std::uint64_t size = 0;
  std::vector<std::uint64_t> continuations;
  friend bool operator==(const TextCharacters&, const TextCharacters&) = default;
};

TextCharacters text_characters(std::string_view text);

// The line indexes of all documents of a schema set, by document index. The full form keeps
// each document's text and counts columns in characters; the compact form keeps only name and
// line starts and counts columns in bytes; the counted form keeps name, line starts and the
// text's characters, and counts columns as the full form does (a set read from a schema image
// has it). All give the same lines.
class LineIndexTable {
 public:
  enum class Form { Full, Compact, Counted };
  explicit LineIndexTable(Form form = Form::Full) : form_(form) {}
  // A table whose documents a source yields when the table is first used (a schema image
  // keeps them until an error is located); the source's table has the same form.
  LineIndexTable(Form form, std::function<LineIndexTable()> source);

  Form form() const { return form_; }
  std::size_t size() const { return filled().entries_.size(); }
  // Appends a document; the compact and the counted form drop its text.
  void push(LineIndex index);
  // Appends a document of the counted form, whose text is already dropped.
  void push_counted(LineIndex index, TextCharacters characters);
  // Cuts the table back to the first count documents.
  void truncate(std::size_t count);
  const LineIndex& at(std::size_t document_index) const {
    return filled().entries_.at(document_index);
  }
  // The counted form's characters of a document.
  const TextCharacters& characters(std::size_t document_index) const {
    return filled().characters_.at(document_index);
  }

 private:
  struct Pending {
    base::OnceFlag once;
    std::function<LineIndexTable()> source;
  };
  const LineIndexTable& filled() const;

  Form form_;
  mutable std::vector<LineIndex> entries_;
  mutable std::vector<TextCharacters> characters_;  // the counted form only, parallel to entries_
  std::unique_ptr<Pending> pending_;                // none once built here
};

// The location in the document with that index; none when the index is not in the table.
std::optional<SourceLocation> locate(const LineIndexTable& table, std::uint64_t offset,
                                     std::size_t document_index);

}  // namespace corvel
