// The guarded parse of an invoice or XMP text into the read-only document tree.
//
//   auto doc = parse_xml(text);          // text from decode_xml_text
//   if (!doc) return doc.error();         // German: too large, DTD, not well-formed
//   xpath::Node root = (*doc)->document_element();
//
// Limits: at most 64 MiB of text (checked before parsing), at most 20,000,000 nodes, and no
// document type declaration (so no entity is declared, expanded or fetched). Nothing outside the
// text is ever read. Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "xpath/document.hpp"

namespace fakturo {

inline constexpr std::uint64_t kMaxXmlTextBytes = 67'108'864;
inline constexpr std::uint64_t kMaxXmlNodes = 20'000'000;

// The tree, or "XML-Datei ist zu groß ({} MB, Grenze 64 MB)", the fixed DTD message, or
// "XML ist nicht wohlgeformt: {}" with the parser's English description (node limit included).
base::Result<std::unique_ptr<xpath::Document>, std::string> parse_xml(std::string_view text);

// The same with another node limit (tests reach it without a 20,000,000-node document).
base::Result<std::unique_ptr<xpath::Document>, std::string> parse_xml(std::string_view text,
                                                                      std::uint64_t max_nodes);

}  // namespace fakturo
