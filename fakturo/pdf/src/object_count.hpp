// How many objects qpdf would enter in its cross-reference table for a file, told from the
// bytes before qpdf reads them. qpdf keeps one entry of about 200 bytes for every object the
// cross-reference sections declare, and one for every "obj" keyword when it has to rebuild a
// damaged table; a small xref stream can declare millions of one-byte entries. The reader
// refuses a file above kMaxObjects before qpdf sees it, and again after loading when qpdf's
// own table is larger, so that no object is materialised past the limit.
//
//   ObjectCounts c = count_objects(bytes);
//   if (c.declared > kMaxObjects || c.keywords > kMaxObjects) refuse();
#pragma once

#include <cstddef>
#include <string_view>

namespace fakturo::pdf {

// Objects one document may have: far more than any invoice or scanned document needs, and a
// cross-reference table of this size stays around 200 MB.
inline constexpr std::size_t kMaxObjects = 1'000'000;

// The reader's description of a refused file (shown after "PDF kann nicht gelesen werden: ").
inline constexpr std::string_view kTooManyObjects = "mehr als 1.000.000 Objekte";

struct ObjectCounts {
  // Distinct object numbers (0 aside) declared by the cross-reference sections reachable from
  // the last startxref (each classic entry read; an xref stream's /Index ranges or its /Size),
  // following /Prev and /XRefStm, each section once.
  std::size_t declared = 0;
  // "obj" keywords in the file that are not part of "endobj": the most objects a rebuild of a
  // damaged table can find.
  std::size_t keywords = 0;
};

ObjectCounts count_objects(std::string_view bytes);

}  // namespace fakturo::pdf
