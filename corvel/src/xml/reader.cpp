// The reader's event loop, start and empty-element tags with their attributes, and end tags.
#include <algorithm>
#include <unordered_set>

#include "corvel/xml/xml_names.hpp"
#include "xml/reader_state.hpp"

namespace corvel {

using detail::is_s;

// Positions inside State count from the start of doc, after any byte order mark; base is the shift
// back to the caller's input. The tokenizer starts on an empty view because the real one depends
// on the body below.
XmlReader::State::State(std::string_view document, const ParseLimits& limits, ReaderMode m)
    : doc(document), mode(m), tokenizer(std::string_view(), false) {
  // With a mark in front, a tag at position 0 of the shortened doc is reported at offset 3.
  if (doc.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.remove_prefix(3);
    base = 3;
  }
  // This has to follow the removal of the mark: token positions are later used to cut content out
  // of doc, so both must start at the same byte.
  tokenizer = detail::Tokenizer(doc, mode == ReaderMode::SchemaDocument);
  for (std::size_t k = 0; k < limit.size(); ++k) limit[k] = limits.effective(ParseLimit(k));
}

XmlReader::XmlReader(std::string_view document, const ParseLimits& limits, ReaderMode mode)
    : state_(std::make_unique<State>(document, limits, mode)) {}
XmlReader::~XmlReader() = default;
XmlReader::XmlReader(XmlReader&&) noexcept = default;
XmlReader& XmlReader::operator=(XmlReader&&) noexcept = default;

std::span<const AttributeRecord> XmlReader::attributes() const { return state_->attrs; }
bool XmlReader::xml11() const { return state_->xml11; }
const std::optional<XmlDeclaration>& XmlReader::declaration() const { return state_->declaration; }
std::uint64_t XmlReader::base_offset() const { return state_->base; }
std::uint64_t XmlReader::event_start() const { return state_->base + state_->event_start; }
// Empty while nothing has failed, and also after an IoError, which is the one alternative handled
// here as having no offset.
std::optional<std::uint64_t> XmlReader::error_offset() const {
  if (!state_->error) return std::nullopt;
  return std::visit(
      [](const auto& e) -> std::optional<std::uint64_t> {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, IoError>) {
          return std::nullopt;
        } else {
          return e.offset;
        }
      },
      *state_->error);
}
std::uint64_t XmlReader::depth() const { return state_->depth; }

namespace {
// Out of line: g++ 12 misreads the inlined copy of the variant as uninitialised.
[[gnu::noinline]] XmlError copy_error(const XmlError& e) { return e; }
}  // namespace

// The first failure is final. It is stored, and each later call returns a copy of it without
// running step() again, because a failed step can leave its work half done: nodes counted, or
// namespaces declared for a tag that was then rejected.
base::Result<ReaderEvent, XmlError> XmlReader::read() {
  State& s = *state_;
  if (!s.error) {
    ReaderEvent ev;
    Status st = s.step(ev);
    if (st) return ev;
    s.error.emplace(std::move(st).error());
  }
  return base::Err(copy_error(*s.error));
}

base::Result<ReaderEvent, SchemaError> next_event(XmlReader& reader) {
  auto ev = reader.read();
  if (!ev) return base::Err(schema_error_from_xml(ev.error()));
  return *ev;
}

// The node is counted before the test, so the limit itself is still allowed: with a limit of 3 the
// third node passes and the fourth fails. start_tag() counts the element and attributes() counts
// each attribute, declarations included, so <a b="1" xmlns="u"> costs three.
Status XmlReader::State::count_node(std::uint64_t pos) {
  ++nodes;
  if (lim(ParseLimit::MaxNodes) < nodes) return base::Err(over(ParseLimit::MaxNodes, nodes, pos));
  return {};
}

std::string XmlReader::State::open_element_description() const {
  if (open_starts.empty()) return {};
  // open_names holds the open names joined without separators, and open_starts holds where each
  // begins, so the innermost name runs to the end of the string. After <a><bc> they are "abc" and
  // {0, 1}, which gives 'bc' and a count of 2.
  std::string_view name = std::string_view(open_names).substr(open_starts.back());
  std::size_t count = open_starts.size();
  return "the element '" + excerpt(name) + "' (" + std::to_string(count) + " element" +
         (count == 1 ? "" : "s") + " not closed)";
}

// For malformed markup event_start moves to the offending character. For input that ends too early
// it stays where step() put it, at the position from which the unfinished token was read.
Status XmlReader::State::token_error() {
  using detail::TokenError;
  std::uint64_t pos = tokenizer.error_pos();
  switch (tokenizer.error()) {
    case TokenError::BangUnknown:
      event_start = pos;
      return base::Err(nwf(Rule::CharacterDataAndMarkup, pos,
                           "'<!' starts no comment, CDATA section or document type declaration"));
    case TokenError::DoctypeNoName:
      event_start = pos;
      return base::Err(nwf(Rule::DoctypeDecl, pos, "a document type declaration without a name"));
    case TokenError::AmpNoReference:
      event_start = pos;
      return base::Err(nwf(Rule::Reference, pos,
                           "an '&' that starts no reference ('&' Name ';' or a character "
                           "reference); a literal '&' is written '&amp;'"));
    case TokenError::UnexpectedEof:
    case TokenError::None: {
      std::string message = "the input ends inside " + std::string(tokenizer.eof_construct());
      if (!open_starts.empty()) message += " in " + open_element_description();
      return base::Err(nwf(Rule::Element, pos, std::move(message)));
    }
  }
  return {};
}

Status XmlReader::State::step(ReaderEvent& ev) {
  using detail::RawKind;
  // Reading past the end repeats the same empty event at the end of the document, without asking
  // the tokenizer again or raising the event count.
  if (finished) {
    ev = ReaderEvent{XmlEvent::EndOfInput, base + doc.size(), base + doc.size(), {}, 0};
    return {};
  }
  // In schema mode the doctype event has already been handed out, and a bad keyword fails this
  // following call. In instance mode the test near the end of step() runs first, so there the
  // failure takes the place of the event.
  if (pending_doctype) {
    Status st = doctype_keyword();
    if (!st) return st;
  }
  detail::RawEvent raw;
  event_start = tokenizer.position();
  if (!tokenizer.next(raw)) return token_error();
  // Text and references can belong to one run of character data: a&amp;b arrives as three tokens
  // that leave the run open, while a comment or a tag between them closes it.
  if (raw.kind != RawKind::Text && raw.kind != RawKind::Reference) run_open = false;

  Status st;
  XmlEvent kind = XmlEvent::EndOfInput;
  std::string_view bytes = raw.content(doc);
  std::size_t event_name_length = 0;
  switch (raw.kind) {
    case RawKind::StartTag:
    case RawKind::EmptyTag:
      event_start = raw.start;
      kind = raw.kind == RawKind::StartTag ? XmlEvent::StartTag : XmlEvent::EmptyElementTag;
      st = start_tag(raw, raw.kind == RawKind::EmptyTag);
      // start_tag() leaves the length of the name in name_length, so the event can tell the name
      // from the attributes that follow it in the same bytes.
      event_name_length = name_length;
      break;
    case RawKind::EndTag: {
      event_start = raw.start;
      kind = XmlEvent::EndTag;
      st = end_tag(raw);
      // White space may follow the name in an end tag: for </a  > the event carries "a" with a
      // name length of 1, while its start and end still span the whole tag.
      std::size_t e = bytes.size();
      while (e > 0 && is_s(static_cast<unsigned char>(bytes[e - 1]))) --e;
      bytes = bytes.substr(0, e);
      event_name_length = e;
      break;
    }
    case RawKind::Text:
      event_start = raw.start;
      kind = XmlEvent::Text;
      st = text(raw);
      // Schema text loses its trailing white space after text() has seen the whole token. Text of
      // white space alone therefore becomes an empty view, and the event's end offset can lie
      // beyond its bytes.
      if (mode == ReaderMode::SchemaDocument) {
        std::size_t e = bytes.size();
        while (e > 0 && is_s(static_cast<unsigned char>(bytes[e - 1]))) --e;
        bytes = bytes.substr(0, e);
      }
      break;
    case RawKind::Reference:
      event_start = raw.start;
      kind = XmlEvent::Reference;
      st = reference(raw);
      break;
    case RawKind::CData:
      kind = XmlEvent::CData;
      st = prolog(raw);
      break;
    case RawKind::Comment:
      kind = XmlEvent::Comment;
      st = prolog(raw);
      break;
    case RawKind::XmlDecl:
      kind = XmlEvent::XmlDeclaration;
      st = prolog(raw);
      break;
    case RawKind::Pi:
      kind = XmlEvent::ProcessingInstruction;
      st = prolog(raw);
      break;
    case RawKind::Doctype:
      kind = XmlEvent::DoctypeDeclaration;
      st = prolog(raw);
      break;
    case RawKind::Eof:
      kind = XmlEvent::EndOfInput;
      st = prolog(raw);
      // The end counts as reached once prolog() accepts it; if it refuses, read() stores the error
      // and finished stays unset.
      if (st) finished = true;
      break;
  }
  if (!st) return st;
  // The instance reader tests the doctype keyword right after the declaration.
  if (raw.kind == RawKind::Doctype && mode == ReaderMode::InstanceDocument && pending_doctype) {
    Status kw = doctype_keyword();
    if (!kw) return kw;
  }
  ++events;
  ev = ReaderEvent{kind, base + raw.start, base + raw.end, bytes, event_name_length};
  ev.plain = raw.kind == RawKind::Text && raw.plain;
  return {};
}

// Checks one tag and then opens its element. depth is raised last, so until then this element's
// own level is depth + 1, the value used for the depth limit and for its namespace scope. The
// order of the checks decides which error a tag with several faults reports.
Status XmlReader::State::start_tag(const detail::RawEvent& raw, bool empty) {
  std::string_view tag = raw.content(doc);
  const std::uint64_t tag_pos = raw.content_start;
  const std::uint64_t lt = raw.start;
  if (depth == 0 && doc_state == DocumentState::AfterRoot) {
    return base::Err(nwf(Rule::Document, lt, "a second element after the root element"));
  }
  auto scan = scan_name(tag, 0);
  if (!scan) {
    return base::Err(markup_char(tag, tag_pos, 0, Rule::Name,
                                 "'<' is followed by " + describe_char_at(tag, 0) +
                                     ", not by an element name; a literal '<' is written '&lt;'"));
  }
  std::string_view name = tag.substr(0, scan->end);
  name_length = scan->end;
  // A name that reaches the end of the tag content needs no separator. Otherwise white space must
  // come next, and attributes() relies on this when it starts at the end of the name.
  if (scan->end < tag.size() && !is_s(static_cast<unsigned char>(tag[scan->end]))) {
    return base::Err(markup_char(tag, tag_pos, scan->end, Rule::Tag,
                                 "the element name '" + excerpt(name) + "' is followed by " +
                                     describe_char_at(tag, scan->end) +
                                     ", not by white space, '>' or '/>'"));
  }
  if (Status st = detail::check_qname_shape(base, xml11, name, *scan, "element", tag_pos); !st) {
    return st;
  }
  // The colon must stand exactly after five bytes: xmlns:a is refused here, while xmlnsx:a has its
  // colon at 6 and goes on as an ordinary prefix.
  if (scan->colon && *scan->colon == 5 && name.substr(0, 5) == "xmlns") {
    return base::Err(
        nwf(Rule::ReservedPrefixes, tag_pos, "an element name with the prefix 'xmlns'"));
  }
  if (lim(ParseLimit::MaxNameBytes) < name.size()) {
    return base::Err(over(ParseLimit::MaxNameBytes, name.size(), tag_pos));
  }
  // Empty elements are held to the depth limit too: with a limit of 2, <a><b><c/></b></a> fails at
  // <c/> although that tag never raises depth.
  if (lim(ParseLimit::MaxDepth) < depth + 1) {
    return base::Err(over(ParseLimit::MaxDepth, depth + 1, lt));
  }
  if (Status st = count_node(lt); !st) return st;
  // The tag's declarations must be in place before a prefix is looked up, since a tag may use what
  // it declares itself, as in <p:a xmlns:p="u">.
  if (Status st = attributes(tag, tag_pos, scan->end, lt); !st) return st;

  // Prefixes must be bound, the element's first, then the prefixed attributes'.
  bool element_prefixed = scan->colon_count > 0;
  bool any_prefixed = element_prefixed;
  for (const AttributeRecord& a : attrs) any_prefixed |= a.declaration_kind == 0 && a.has_prefix;
  if (any_prefixed) {
    if (element_prefixed) {
      std::string_view prefix = name.substr(0, *scan->colon);
      if (!namespaces.resolve(prefix)) {
        return base::Err(detail::unbound_prefix_error(base, xml11, prefix, "element", tag_pos));
      }
    }
    std::size_t prefixed = 0;
    for (const AttributeRecord& a : attrs) {
      // Declarations are skipped because their xmlns prefix is not looked up; ordinary names
      // without a prefix need no binding.
      if (a.declaration_kind != 0 || !a.has_prefix) continue;
      ++prefixed;
      std::string_view prefix = tag.substr(a.name_start, a.colon - a.name_start);
      if (!namespaces.resolve(prefix)) {
        return base::Err(
            detail::unbound_prefix_error(base, xml11, prefix, "attribute", tag_pos + a.name_start));
      }
    }
    // A clash by expanded name takes two prefixed attributes, such as p:x and q:x with p and q
    // bound to the same namespace. Names that are equal as written were already refused in
    // attributes().
    if (prefixed >= 2) {
      if (Status st = unique_expanded_names(tag, tag_pos, prefixed); !st) return st;
    }
  }

  if (!empty) {
    // The name is kept for end_tag(), which compares it and then cuts it off again.
    ++depth;
    doc_state = DocumentState::InsideRoot;
    open_starts.push_back(open_names.size());
    open_names.append(name);
  } else {
    // An empty element gets no end tag, so its scope is closed here, after the prefix checks that
    // needed it. The depth test leaves an ancestor's scope alone when this tag declared nothing.
    if (namespaces.innermost_depth() == depth + 1) namespaces.pop_scope();
    if (depth == 0) doc_state = DocumentState::AfterRoot;
  }
  return {};
}

// Attributes Unique by expanded name, over the `prefixed` attributes with a prefix: pairs in
// small tags, a hash set in large ones.
Status XmlReader::State::unique_expanded_names(std::string_view tag, std::uint64_t tag_pos,
                                               std::size_t prefixed) const {
  auto local = [&](const AttributeRecord& a) {
    return tag.substr(a.colon + 1, a.name_end - a.colon - 1);
  };
  auto ns = [&](const AttributeRecord& a) {
    // The result is used without a test because start_tag() has resolved each of these prefixes
    // just before. Attribute offsets count from the start of the tag content.
    return *namespaces.resolve(tag.substr(a.name_start, a.colon - a.name_start));
  };
  auto name_of = [&](const AttributeRecord& a) {
    return tag.substr(a.name_start, a.name_end - a.name_start);
  };
  std::vector<const AttributeRecord*> list;
  list.reserve(prefixed);
  for (const AttributeRecord& a : attrs)
    if (a.declaration_kind == 0 && a.has_prefix) list.push_back(&a);
  // Eight attributes make at most 28 pairs, which need no table. Both branches stop at the first
  // attribute that repeats an earlier one, so the reported error does not depend on the size of
  // the tag.
  if (list.size() <= 8) {
    for (std::size_t j = 1; j < list.size(); ++j) {
      for (std::size_t i = 0; i < j; ++i) {
        if (local(*list[i]) != local(*list[j])) continue;
        auto a = ns(*list[i]);
        auto b = ns(*list[j]);
        // The hash comparison is a quick filter; the names decide.
        if (a.hash == b.hash && a.name == b.name) {
          return base::Err(detail::duplicate_expanded_name_error(
              base, xml11, name_of(*list[i]), name_of(*list[j]), tag_pos + list[j]->name_start));
        }
      }
    }
  } else {
    struct Key {
      std::string_view local, ns;
      std::uint64_t hash;
      bool operator==(const Key& o) const { return local == o.local && ns == o.ns; }
    };
    struct KeyHash {
      std::size_t operator()(const Key& k) const {
        // The namespace part reuses the hash stored with the binding instead of hashing the name
        // again. Equality compares the text, so colliding hashes cannot produce a false duplicate.
        return std::hash<std::string_view>{}(k.local) ^ (k.hash * 0x9E3779B97F4A7C15ull);
      }
    };
    std::unordered_map<Key, const AttributeRecord*, KeyHash> seen;
    seen.reserve(list.size());
    for (const AttributeRecord* a : list) {
      auto r = ns(*a);
      auto [it, inserted] = seen.emplace(Key{local(*a), r.name, r.hash}, a);
      if (!inserted) {
        return base::Err(detail::duplicate_expanded_name_error(
            base, xml11, name_of(*it->second), name_of(*a), tag_pos + a->name_start));
      }
    }
  }
  return {};
}

Status XmlReader::State::attributes(std::string_view tag, std::uint64_t tag_pos,
                                    std::size_t name_end, std::uint64_t lt) {
  // Cleared before the early return, so that a tag without attributes does not show those of an
  // earlier tag.
  attrs.clear();
  const std::size_t n = tag.size();
  if (name_end >= n) return {};  // a tag of its name alone, as most are
  std::size_t i = name_end;
  std::uint64_t ordinary = 0;
  std::uint64_t declarations = 0;
  // The strings are kept from tag to tag to reuse their storage. Only the first decl_count entries
  // belong to this tag; later ones may hold old values.
  std::vector<std::string>& values = decl_values;
  std::size_t decl_count = 0;
  while (true) {
    std::size_t ws = i;
    while (i < n && is_s(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= n) break;
    // The end is tested first, so trailing white space is accepted, while in a="1"b="2" the b
    // directly after the quote is refused.
    if (i == ws) {
      return base::Err(
          markup_char(tag, tag_pos, i, Rule::Tag,
                      describe_char_at(tag, i) +
                          " is not preceded by white space ([40] STag: (S Attribute)*)"));
    }
    auto scan = scan_name(tag, i);
    if (!scan) {
      auto c = decode_char_at(tag, i);
      // A character that may continue a name but not begin one, such as a digit or '-', breaks the
      // rule for names; anything else, such as a stray '=', breaks the rule for tags.
      Rule rule = c && is_name_char(*c) ? Rule::Name : Rule::Tag;
      return base::Err(markup_char(tag, tag_pos, i, rule,
                                   describe_char_at(tag, i) + " does not start an attribute name"));
    }
    AttributeRecord rec;
    rec.name_start = i;
    rec.name_end = scan->end;
    std::string_view name = tag.substr(rec.name_start, rec.name_end - rec.name_start);
    const std::uint64_t name_pos = tag_pos + rec.name_start;
    i = scan->end;
    while (i < n && is_s(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= n || tag[i] != '=') {
      return base::Err(markup_char(tag, tag_pos, i, Rule::Tag,
                                   "the attribute name '" + excerpt(name) + "' is followed by " +
                                       describe_char_at(tag, i) + ", not by '='"));
    }
    ++i;
    while (i < n && is_s(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= n || (tag[i] != '"' && tag[i] != '\'')) {
      return base::Err(markup_char(tag, tag_pos, i, Rule::Tag,
                                   "the value of attribute '" + excerpt(name) + "' is not quoted"));
    }
    std::size_t value_end = 0;
    bool needs_norm = false;
    if (Status st = scan_attribute_value(tag, tag_pos, i, value_end, needs_norm); !st) return st;
    // The value range leaves out both quotes. In the content a b="xy" the opening quote is at 4
    // and the closing one at 7, so the value is 5 to 7 and scanning resumes at 8.
    rec.value_start = i + 1;
    rec.value_end = value_end;
    rec.needs_normalisation = needs_norm;
    i = value_end + 1;
    // The scan counts from the start of the tag but the check receives the name alone, so its
    // offsets are shifted. For p:x starting at 2, end 5 and colon 3 become 3 and 1.
    NameScan relative = *scan;
    relative.end -= rec.name_start;
    if (relative.colon) *relative.colon -= rec.name_start;
    if (Status st = detail::check_qname_shape(base, xml11, name, relative, "attribute", name_pos);
        !st) {
      return st;
    }
    // The length is that of the value as written, so &lt; counts as four bytes.
    const std::uint64_t raw_len = rec.value_end - rec.value_start;
    if (lim(ParseLimit::MaxAttributeValueBytes) < raw_len) {
      return base::Err(over(ParseLimit::MaxAttributeValueBytes, raw_len, name_pos));
    }
    rec.has_prefix = scan->colon_count > 0;
    if (rec.has_prefix) rec.colon = *scan->colon;
    bool is_default = name == "xmlns";
    bool is_prefixed_decl =
        rec.has_prefix && *scan->colon - rec.name_start == 5 && name.substr(0, 5) == "xmlns";
    // Declarations and ordinary attributes have separate limits, and a declaration does not use up
    // MaxAttributes. Its name limit covers just the part after "xmlns:".
    if (!is_default && !is_prefixed_decl) {
      ++ordinary;
      if (lim(ParseLimit::MaxAttributes) < ordinary) {
        return base::Err(over(ParseLimit::MaxAttributes, ordinary, name_pos));
      }
      if (lim(ParseLimit::MaxNameBytes) < name.size()) {
        return base::Err(over(ParseLimit::MaxNameBytes, name.size(), name_pos));
      }
    } else {
      rec.declaration_kind = is_default ? 1 : 2;
      ++declarations;
      if (lim(ParseLimit::MaxNamespaceDeclarations) < declarations) {
        return base::Err(over(ParseLimit::MaxNamespaceDeclarations, declarations, name_pos));
      }
      std::string_view prefix = is_default ? std::string_view() : name.substr(6);
      if (!is_default && lim(ParseLimit::MaxNameBytes) < prefix.size()) {
        return base::Err(over(ParseLimit::MaxNameBytes, prefix.size(), name_pos));
      }
      if (lim(ParseLimit::MaxNamespaceUriBytes) < raw_len) {
        return base::Err(over(ParseLimit::MaxNamespaceUriBytes, raw_len, name_pos));
      }
      if (decl_count >= values.size()) values.emplace_back();
      std::string& scratch = values[decl_count];
      auto value = attribute_value_text(rec, tag, xml11, scratch);
      if (!value) return base::Err(from_parser_error(value.error(), base + name_pos, xml11));
      std::string_view v = *value;
      // The value may be a view of other storage than scratch. Copying it makes this entry hold
      // the value in either case, and also overwrites what an earlier tag left there, which
      // matters when the new value is empty.
      if (v.data() != scratch.data()) scratch.assign(v);
      ++decl_count;
      if (Status st = check_namespace_binding(prefix, is_default, scratch, name_pos); !st) {
        return st;
      }
    }
    if (Status st = count_node(name_pos); !st) return st;
    attrs.push_back(rec);
  }

  // This must precede declare_namespaces(): declarations are compared here as well, so an element
  // binds a prefix at most once.
  if (attrs.size() > 1) {
    if (Status st = check_unique_attributes(tag, tag_pos); !st) return st;
  }
  return declare_namespaces(tag, decl_count, lt);
}

// What a namespace declaration may not bind: the reserved prefixes and namespaces, and in XML
// 1.0 the empty namespace to a prefix.
Status XmlReader::State::check_namespace_binding(std::string_view prefix, bool is_default,
                                                 const std::string& uri,
                                                 std::uint64_t name_pos) const {
  std::string who = is_default ? "the default namespace" : "the prefix '" + excerpt(prefix) + "'";
  // Declaring xml with its own namespace is harmless and passes. An empty value differs from that
  // namespace and is refused in this branch, in XML 1.1 as well.
  if (!is_default && prefix == "xml") {
    if (uri != detail::kXmlNamespace) {
      return base::Err(nwf(Rule::ReservedPrefixes, name_pos,
                           "the prefix 'xml' is bound to '" + excerpt(uri) +
                               "' (it may only be bound to " + std::string(detail::kXmlNamespace) +
                               ", and not undeclared)"));
    }
  } else if (!is_default && prefix == "xmlns") {
    return base::Err(nwf(Rule::ReservedPrefixes, name_pos,
                         "the prefix 'xmlns' is declared (it is bound by definition and must "
                         "not be declared or undeclared)"));
  } else if (uri == detail::kXmlNamespace) {
    return base::Err(nwf(Rule::ReservedPrefixes, name_pos,
                         who + " is bound to the XML namespace " +
                             std::string(detail::kXmlNamespace) +
                             ", which only the prefix 'xml' is"));
  } else if (!is_default && uri.empty() && !xml11) {
    return base::Err(nwf(Rule::NoPrefixUndeclaring, name_pos,
                         "xmlns:" + excerpt(prefix) +
                             "=\"\" undeclares a prefix (only the default namespace may be "
                             "undeclared in XML 1.0)"));
  } else if (uri == detail::kXmlnsNamespace) {
    return base::Err(nwf(Rule::ReservedPrefixes, name_pos,
                         who + " is bound to the xmlns namespace " +
                             std::string(detail::kXmlnsNamespace) +
                             ", which no declaration may bind"));
  }
  return {};
}

// Unique Att Spec by written name: pairs in small tags, a hash set in large ones.
Status XmlReader::State::check_unique_attributes(std::string_view tag,
                                                 std::uint64_t tag_pos) const {
  auto written = [&](const AttributeRecord& a) {
    return tag.substr(a.name_start, a.name_end - a.name_start);
  };
  // Sixteen attributes make at most 120 pairs. Names are compared with their prefix, so p:x and
  // q:x count as different here.
  if (attrs.size() <= 16) {
    for (std::size_t j = 1; j < attrs.size(); ++j) {
      for (std::size_t k = 0; k < j; ++k) {
        if (written(attrs[k]) == written(attrs[j])) {
          return base::Err(detail::duplicate_attribute_error(base, xml11, written(attrs[j]),
                                                             tag_pos + attrs[j].name_start));
        }
      }
    }
  } else {
    std::unordered_set<std::string_view> seen;
    seen.reserve(attrs.size());
    for (const AttributeRecord& a : attrs) {
      if (!seen.insert(written(a)).second) {
        return base::Err(
            detail::duplicate_attribute_error(base, xml11, written(a), tag_pos + a.name_start));
      }
    }
  }
  return {};
}

// The tag's declarations into the namespace stack, each counted against the limit of
// namespaces in scope.
Status XmlReader::State::declare_namespaces(std::string_view tag, std::size_t decl_count,
                                            std::uint64_t lt) {
  if (decl_count == 0) return {};
  // Undeclarations later in the same tag are credited before a declaration is counted.
  std::size_t later_empty = 0;
  // With the default namespace and p in scope and a limit of 2, a tag with xmlns:q="u" xmlns=""
  // first reaches 3 at q. The one undeclaration still to come brings the counted number to 2, so
  // the order of the declarations does not cause a failure.
  for (std::size_t d = 0; d < decl_count; ++d)
    if (decl_values[d].empty()) ++later_empty;
  std::size_t d = 0;
  for (const AttributeRecord& a : attrs) {
    if (a.declaration_kind == 0) continue;
    std::string_view prefix = a.declaration_kind == 1
                                  ? std::string_view()
                                  : tag.substr(a.name_start + 6, a.name_end - a.name_start - 6);
    // attributes() stored the values in the order of the declarations in attrs, so d advances once
    // for each declaration and stays in step.
    const std::string& value = decl_values[d++];
    if (value.empty()) --later_empty;
    namespaces.declare(depth + 1, prefix, value);
    std::uint64_t in = namespaces.in_scope();
    // Undeclaring a prefix that was not bound frees nothing, so later_empty can exceed the number
    // in scope; without the test the unsigned subtraction would wrap to a huge count.
    std::uint64_t counted = in > later_empty ? in - later_empty : 0;
    if (lim(ParseLimit::MaxNamespacesInScope) < counted) {
      return base::Err(over(ParseLimit::MaxNamespacesInScope, counted, lt));
    }
  }
  return {};
}

Status XmlReader::State::end_tag(const detail::RawEvent& raw) {
  std::string_view content = raw.content(doc);
  std::size_t e = content.size();
  while (e > 0 && is_s(static_cast<unsigned char>(content[e - 1]))) --e;
  std::string_view name = content.substr(0, e);
  if (open_starts.empty()) {
    return base::Err(nwf(Rule::ElementTypeMatch, raw.start,
                         "the end tag '</" + excerpt(name) + ">' closes no open element"));
  }
  std::string_view open = std::string_view(open_names).substr(open_starts.back());
  if (name != open) {
    // This branch just chooses a better message, since the tag fails either way. With a open, </a
    // followed by NEL and > does not match because NEL is not trimmed as white space; dropping it
    // leaves "a", so the line end is named as the cause.
    if (xml11) {
      // Trailing white space that holds NEL or LINE SEPARATOR.
      std::size_t k = content.size();
      bool line_end = false;
      while (k > 0) {
        unsigned char c = static_cast<unsigned char>(content[k - 1]);
        if (is_s(c)) {
          --k;
        } else if (k >= 2 && content.substr(k - 2, 2) == "\xC2\x85") {
          k -= 2;
          line_end = true;
        } else if (k >= 3 && content.substr(k - 3, 3) == "\xE2\x80\xA8") {
          k -= 3;
          line_end = true;
        } else {
          break;
        }
      }
      if (line_end && content.substr(0, k) == open) {
        return base::Err(
            nwf(Rule::LineEndInMarkup, raw.start,
                "the end tag '</" + excerpt(name) + ">' uses an XML 1.1 line end as white space"));
      }
    }
    return base::Err(nwf(Rule::ElementTypeMatch, raw.start,
                         "the end tag '</" + excerpt(name) +
                             ">' does not match the open element '<" + excerpt(open) + ">'"));
  }
  // The start offset must be read before it is popped: with "abc" and {0, 1}, closing bc leaves
  // "a" and {0}.
  open_names.resize(open_starts.back());
  open_starts.pop_back();
  // Both tests need depth before it is lowered. The innermost scope belongs to this element only
  // if its mark has the same depth, and a depth of 1 means that the root is closing.
  if (namespaces.innermost_depth() == depth) namespaces.pop_scope();
  if (depth <= 1) doc_state = DocumentState::AfterRoot;
  if (depth > 0) --depth;
  return {};
}

}  // namespace corvel
