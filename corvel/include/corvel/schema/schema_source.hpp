// Where a schema component was written: the document's index in its schema set and the byte
// offset of the defining element's start tag. Turned into line and column only when an error
// is reported (`locate`, schema_set.hpp).
#pragma once

#include <cstdint>
#include <functional>

namespace corvel {

// Index of a SchemaDocument in its schema set's document list.
using DocumentId = std::uint32_t;

struct SourceRef {
  DocumentId document = 0;
  std::uint64_t offset = 0;     // byte offset of the start tag in the document's text
  std::uint64_t secondary = 0;  // the reader's second position word; never used for locations
  friend bool operator==(const SourceRef&, const SourceRef&) = default;
};

}  // namespace corvel
