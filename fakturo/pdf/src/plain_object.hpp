// Reading an uncompressed object from the file's bytes without the PDF library: only objects
// written in the plainest tokens, whose meaning no reader could take otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "fakturo/pdf/reader.hpp"

namespace fakturo::pdf {

// The object that starts at `offset` (after blanks) with "number generation obj", when it is a
// dictionary of plain entries or a plain value, followed by "endobj"; none for anything else.
// Plain: names of printable characters without "#", numbers as digits with at most one point
// and a leading minus, true and false, literal and hexadecimal strings, references and arrays
// of those (null too, in an array or as the object); a dictionary has no key twice, none with
// the value null and no dictionary inside. Blanks are space, tab, CR and LF; a comment or any
// other byte makes the object one to leave to the library.
std::optional<PlainObject> scan_plain_object(std::string_view bytes, std::uint64_t offset,
                                             ObjectId id);

// Whether the file starts with a header ("%PDF-1.7") from which the library counts offsets.
bool header_at_start(std::string_view bytes);

}  // namespace fakturo::pdf
