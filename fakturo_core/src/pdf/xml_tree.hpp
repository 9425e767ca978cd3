// The one guarded XML parse of the PDF side, for XMP packets.
#pragma once

#include <memory>
#include <string_view>

#include "xpath/document.hpp"

namespace fakturo::pdf {

// The tree of `text`, or null when it is not well-formed, has a document type declaration,
// more than 20,000,000 nodes or more than 64 MiB.
std::unique_ptr<xpath::Document> parse_xml_tree(std::string_view text);

}  // namespace fakturo::pdf
