// The state of one strict reader and the checks that both reading modes share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvel/xml/xml_names.hpp"
#include "corvel/xml/xml_reader.hpp"
#include "xml/builders.hpp"
#include "xml/reader_namespaces.hpp"
#include "xml/tokenizer.hpp"

namespace corvel {

using detail::Rule;

enum class DocumentState : std::uint8_t { BeforeRoot, InsideRoot, AfterRoot };

struct PendingDoctype {
  std::uint64_t end;     // parser position after the declaration's '>'
  std::uint64_t length;  // content length
  std::uint64_t hash;    // FNV-1a of the content
};

// The outcome of one check: success, or the error that ends the document. Success costs a null
// pointer; the error, which happens once per document at most, lives on the heap.
class [[nodiscard]] Status {
 public:
  Status() = default;
  template <class U>
  Status(base::Err<U> err)  // NOLINT: implicit like base::Status
      : error_(std::make_unique<XmlError>(std::move(err.value))) {}
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const XmlError& error() const& { return *error_; }
  XmlError&& error() && { return std::move(*error_); }

 private:
  std::unique_ptr<XmlError> error_;
};

struct XmlReader::State {
  State(std::string_view document, const ParseLimits& limits, ReaderMode mode);

  // Parser input: the document after a byte-order mark; positions index it.
  std::string_view doc;
  std::uint64_t base = 0;
  ReaderMode mode;
  detail::Tokenizer tokenizer;
  std::array<std::uint64_t, 9> limit{};

  bool xml11 = false;
  std::uint64_t depth = 0;
  DocumentState doc_state = DocumentState::BeforeRoot;
  std::uint64_t nodes = 0;

  bool run_open = false;
  std::uint64_t run_start = 0;  // parser position
  std::uint64_t run_size = 0;

  std::size_t name_length = 0;  // element name of the last start or empty-element tag
  std::vector<AttributeRecord> attrs;
  std::vector<std::string> decl_values;  // normalised values of the tag's declarations
  detail::ReaderNamespaces namespaces;
  std::string open_names;                // raw names of the open elements, one after another
  std::vector<std::size_t> open_starts;  // start of each name in open_names

  std::uint64_t events = 0;       // events delivered
  std::uint64_t event_start = 0;  // parser position of the current event
  std::optional<XmlError> error;  // the error that stopped the reader
  bool finished = false;

  std::optional<XmlDeclaration> declaration;
  std::uint64_t declaration_start = 0;
  bool doctype_seen = false;
  std::optional<PendingDoctype> pending_doctype;
  std::string_view doctype_raw;  // the raw text "<!DOCTYPE ... >" of the last declaration

  std::uint64_t lim(ParseLimit k) const { return limit[static_cast<std::size_t>(k)]; }

  XmlError nwf(Rule rule, std::uint64_t pos, std::string message) const {
    return detail::not_well_formed(base, xml11, rule, pos, std::move(message));
  }
  XmlError over(ParseLimit kind, std::uint64_t actual, std::uint64_t pos) const {
    return detail::limit_exceeded(base, kind, lim(kind), actual, pos);
  }
  XmlError not_utf8(std::uint64_t pos) const { return detail::not_utf8_error(base, xml11, pos); }
  XmlError markup_char(std::string_view text, std::uint64_t text_pos, std::size_t pos, Rule rule,
                       std::string message) const {
    return detail::markup_char_error(base, xml11, text, text_pos, pos, rule, std::move(message));
  }
  // Counts one node; the error when max_nodes is exceeded, at pos.
  Status count_node(std::uint64_t pos);

  // One raw event, checked. Fills ev on success.
  Status step(ReaderEvent& ev);
  Status token_error();
  Status start_tag(const detail::RawEvent& raw, bool empty);
  Status unique_expanded_names(std::string_view tag, std::uint64_t tag_pos,
                               std::size_t prefixed) const;
  Status attributes(std::string_view tag, std::uint64_t tag_pos, std::size_t name_end,
                    std::uint64_t lt);
  Status scan_attribute_value(std::string_view tag, std::uint64_t tag_pos, std::size_t quote,
                              std::size_t& end, bool& needs_normalisation) const;
  Status check_value_reference(std::string_view tag, std::uint64_t tag_pos, std::size_t amp,
                               char quote, std::size_t& after) const;
  Status check_namespace_binding(std::string_view prefix, bool is_default, const std::string& uri,
                                 std::uint64_t name_pos) const;
  Status check_unique_attributes(std::string_view tag, std::uint64_t tag_pos) const;
  Status declare_namespaces(std::string_view tag, std::size_t decl_count, std::uint64_t lt);
  Status end_tag(const detail::RawEvent& raw);
  Status text(const detail::RawEvent& raw);
  Status reference(const detail::RawEvent& raw);
  Status prolog(const detail::RawEvent& raw);
  Status cdata(const detail::RawEvent& raw);
  Status comment(const detail::RawEvent& raw);
  Status xml_decl(const detail::RawEvent& raw);
  Status pi(const detail::RawEvent& raw);
  Status doctype(const detail::RawEvent& raw);
  Status end_of_input(const detail::RawEvent& raw);
  Status doctype_keyword();
  std::string open_element_description() const;
};

namespace detail {

// The checks of names and references that both readers share. Positions are parser positions;
// base is added for the error offset.
Status check_qname_shape(std::uint64_t base, bool xml11, std::string_view name,
                         const NameScan& scan, std::string_view word, std::uint64_t name_pos);
Status check_entity_reference(std::string_view name, std::uint64_t base, bool xml11,
                              std::uint64_t amp_pos);
Status check_char_reference(std::string_view digits, std::uint64_t base, bool xml11,
                            std::uint64_t amp_pos);
Status check_pi_target(std::string_view content, std::uint64_t base, bool xml11,
                       std::uint64_t content_pos);
XmlError duplicate_attribute_error(std::uint64_t base, bool xml11, std::string_view name,
                                   std::uint64_t name_pos);
XmlError unbound_prefix_error(std::uint64_t base, bool xml11, std::string_view prefix,
                              std::string_view word, std::uint64_t name_pos);
XmlError duplicate_expanded_name_error(std::uint64_t base, bool xml11, std::string_view earlier,
                                       std::string_view later, std::uint64_t later_pos);
// Position of the first character refused in content by the rules of the version.
std::optional<std::size_t> find_illegal_char(std::string_view content, bool xml11);
// The message for a '-' problem of a comment body at pos (the Comment rule), or the character
// message.
std::string comment_error_message(std::string_view text, std::size_t pos, Rule rule);
// Parses the value of a character reference after "&#"; none when it is not one. Values at or
// above 0x110000 are held there.
std::optional<std::uint32_t> char_reference_value(std::string_view digits);
// Whether a character reference may name the value: XML 1.0 Char, or in 1.1 also the
// restricted characters.
bool is_legal_char_value(std::uint32_t v, bool xml11);
// FNV-1a, also used for the pending doctype.
using detail::fnv1a;

inline bool is_s(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace detail
}  // namespace corvel
