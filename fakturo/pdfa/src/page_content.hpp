// Whether a page paints anything. Even the default black is a device colour, so the colour row
// needs an output intent as soon as one page has content.
#pragma once

#include <cstdint>
#include <map>

#include "fakturo/pdf/reader.hpp"

namespace fakturo::pdfa {

// Reads the content streams of pages for one check run. Each stream is read and decoded at most
// once however many pages or /Contents arrays name it, and the answer for an indirect /Contents
// object is kept, so hostile repetition costs no decoding. Belongs to one thread.
class PageContent {
 public:
  explicit PageContent(const pdf::Document& doc) : doc_(doc) {}

  // Whether the page's content streams, each followed by a line feed, hold a line with a byte
  // other than tab, line feed, form feed, carriage return or space before its first "%".
  // A page whose streams hold more than 16 MiB, as stored or as decoded, counts as having
  // content; a stream that cannot be decoded counts with its stored bytes.
  bool has_content(const pdf::Object& page);

 private:
  enum class Outcome : std::uint8_t { unread, decoded, over_limit, failed };

  // What one stream contributes, independent of the page it is read for.
  struct Stream {
    std::uint64_t stored = 0;  // length as stored
    Outcome outcome = Outcome::unread;
    std::uint64_t length = 0;  // decoded bytes, or those delivered before a failure
    bool content = false;      // of the decoded bytes, or of the stored bytes after a failure
  };

  // The budgets of one page.
  struct Budget {
    std::uint64_t stored = 0;
    std::uint64_t buffered = 0;  // decoded bytes and line feeds appended so far
  };

  bool read_contents(const pdf::Object& contents);
  bool stream_has_content(const pdf::Object& stream, Budget& budget);
  Stream& summary(const pdf::Object& stream);
  void decode(const pdf::Object& stream, Stream& s);

  const pdf::Document& doc_;
  std::map<pdf::ObjectId, Stream> streams_;
  std::map<pdf::ObjectId, bool> contents_;  // answers for indirect /Contents objects
};

}  // namespace fakturo::pdfa
