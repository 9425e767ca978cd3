// The datatypes whose values are texts, names, lists of names, QName lexical forms, URIs and
// octets.
#include <array>

#include "base/base64.hpp"
#include "base/huge_pages.hpp"
#include "base/utf8.hpp"
#include "corvel/pattern.hpp"
#include "corvel/types/facets.hpp"
#include "corvel/xml/xml_error.hpp"
#include "corvel/xml/xml_names.hpp"
#include "types/datatype_base.hpp"

namespace corvel::types {
namespace {

// Explicit ranges keep the test independent of the locale and well defined for negative char
// values, unlike std::isalpha. is_valid_language at the end also uses it.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The first character gets no special treatment, which is the difference from is_xml_name: "12"
// passes here but fails there, because a digit may continue a name and not start one. Empty text
// is rejected explicitly, as the loop would otherwise accept it.
bool all_name_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char32_t c : base::code_points(s)) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

bool is_xml_name(std::string_view s) {
  if (s.empty()) return false;
  bool first = true;
  for (char32_t c : base::code_points(s)) {
    if (first ? !is_name_start_char(c) : !is_name_char(c)) return false;
    first = false;
  }
  return true;
}

// The string family: untypedAtomic, string, normalizedString, token and the name types.
class TextDatatype final : public DatatypeBase {
 public:
  // None does more than accept all text: it also sends validate down the path where a whiteSpace
  // facet can change the normalization.
  enum class Rule { None, Language, NmToken, Name, NCName };
  TextDatatype(BuiltInType code, Rule rule, std::string_view message)
      : DatatypeBase(code, code == BuiltInType::UntypedAtomic ? FacetNames(kUntypedFacets)
                                                              : FacetNames(kStringFacets)),
        rule_(rule),
        message_(message) {}

  ValueResult parse(std::string_view text) const override {
    const auto normalized = normalize_whitespace(text, white_space());
    if (!rule_holds(normalized.view())) {
      return base::Err(ValueError::invalid(name(), std::string(text), std::string(message_)));
    }
    return make(normalized.str());
  }

  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    // Types with a rule reuse parse, so their text is normalized by the datatype's own mode and a
    // whiteSpace facet does not alter it. The string facets then see the normalized value.
    if (rule_ != Rule::None) {
      auto v = parse(text);
      if (!v) return v;
      if (auto s = check_string_facets(facets, v->as_text()); !s) return facet_error(s);
      return v;
    }
    // untypedAtomic and string take the facet's mode, or Preserve without one. normalizedString
    // changes its own mode only when the facet says Collapse, and token always keeps its own. With
    // Collapse on a string, " a  b " is checked and stored as "a b"; with no facet, its blanks all
    // remain and count towards length.
    WhiteSpace mode = white_space();
    if (type_code() == BuiltInType::UntypedAtomic || type_code() == BuiltInType::String) {
      mode = facets.white_space ? facets.white_space->mode : WhiteSpace::Preserve;
    } else if (type_code() == BuiltInType::NormalizedString && facets.white_space &&
               facets.white_space->mode == WhiteSpace::Collapse) {
      mode = WhiteSpace::Collapse;
    }
    const auto normalized = normalize_whitespace(text, mode);
    if (auto s = check_string_facets(facets, normalized.view()); !s) return facet_error(s);
    return make(normalized.str());
  }

 private:
  bool rule_holds(std::string_view s) const {
    switch (rule_) {
      case Rule::None:
        return true;
      case Rule::Language:
        return is_valid_language(s);
      case Rule::NmToken:
        return all_name_chars(s);
      case Rule::Name:
        return is_xml_name(s);
      case Rule::NCName:
        return is_ncname(s);
    }
    return false;
  }
  TypedValue make(std::string text) const {
    const auto kind = type_code() == BuiltInType::UntypedAtomic ? TypedValueKind::Untyped
                                                                : TypedValueKind::String;
    return TypedValue::text(kind, std::move(text), type_code());
  }

  Rule rule_;
  // A view, so the text passed to the constructor must outlive the datatype. The string literals
  // given in register_text_datatypes do.
  std::string_view message_;
};

// ncname_items chooses between is_ncname and the looser all_name_chars for each item. The prefix
// and suffix are put around an excerpt of the first item that fails.
struct ListRow {
  BuiltInType code;
  BuiltInType item;
  bool ncname_items;
  std::string_view empty_message;
  std::string_view bad_item_prefix;
  std::string_view bad_item_suffix;
};

constexpr ListRow kListRows[] = {
    {BuiltInType::NmTokens, BuiltInType::NmToken, false, "NMTOKENS must contain at least one token",
     "Invalid NMTOKEN: '", "'"},
    {BuiltInType::IdRefs, BuiltInType::IdRef, true, "IDREFS must contain at least one IDREF",
     "Invalid IDREF: '", "' (must be NCName)"},
    {BuiltInType::Entities, BuiltInType::Entity, true, "ENTITIES must contain at least one ENTITY",
     "Invalid ENTITY: '", "' (must be NCName)"},
};

class NameListDatatype final : public DatatypeBase {
 public:
  explicit NameListDatatype(const ListRow& row)
      : DatatypeBase(row.code, kBinaryFacets), row_(row) {}

  ValueResult parse(std::string_view text) const override {
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    // Tested after collapsing, so text made of blanks alone gets the same error as empty text.
    if (collapsed.view().empty()) {
      return base::Err(
          ValueError::invalid(name(), std::string(text), std::string(row_.empty_message)));
    }
    std::vector<TypedValue> items;
    const std::string_view s = collapsed.view();
    std::size_t pos = 0, start = 0;
    bool in_item = false;
    // Checks the item from start up to end, which is exclusive, and stores it if it holds. For "a
    // b" the calls are flush(1) with start 0, then flush(3) with start 2 after the loop.
    const auto flush = [&](std::size_t end) -> bool {
      const std::string_view item = s.substr(start, end - start);
      const bool ok = row_.ncname_items ? is_ncname(item) : all_name_chars(item);
      if (ok)
        items.push_back(TypedValue::text(TypedValueKind::String, std::string(item), row_.item));
      return ok;
    };
    // Empty means that no item has failed. This works as a signal because an item begins at a
    // non-blank character and so is never empty itself.
    std::string_view bad;
    while (pos < s.size()) {
      const std::size_t at = pos;
      const char32_t c = base::decode_utf8(s, pos).value_or(0xFFFD);
      // If decoding fails without moving pos, one byte is skipped so that the loop still ends. The
      // replacement character is no blank, so malformed bytes stay part of the item.
      if (pos == at) ++pos;
      // Items part at XML white space only, which collapsing has made single blanks.
      const bool space = c == U' ';
      if (space && in_item) {
        if (!flush(at)) {
          bad = s.substr(start, at - start);
          break;
        }
        in_item = false;
      } else if (!space && !in_item) {
        start = at;
        in_item = true;
      }
    }
    // The last item has no blank after it and is flushed here. bad must be tested first: after a
    // break in_item is still true, and a second flush would run from the failed item to the end of
    // the text.
    if (bad.empty() && in_item && !flush(s.size())) bad = s.substr(start);
    if (!bad.empty()) {
      return base::Err(ValueError::invalid(
          name(), std::string(text),
          std::string(row_.bad_item_prefix) + excerpt(bad) + std::string(row_.bad_item_suffix)));
    }
    return TypedValue::list(std::move(items), row_.item, row_.code);
  }

  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    auto v = parse(text);
    if (!v) return v;
    // Length counts items, not characters: "ab cd ef" has length 3.
    if (auto s = check_length_facets(facets, v->as_list().items.size(), "list"); !s)
      return facet_error(s);
    return v;
  }

 private:
  // Refers into kListRows, whose static storage outlives the datatype. A row built on the stack
  // would leave this dangling.
  const ListRow& row_;
};

class QNameDatatype final : public DatatypeBase {
 public:
  explicit QNameDatatype(BuiltInType code) : DatatypeBase(code, kBinaryFacets) {}

  ValueResult parse(std::string_view text) const override {
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    const std::string_view s = collapsed.view();
    std::string_view local = s;
    // The split is at the first colon, so in "a:b:c" the local part is "b:c", which fails since an
    // NCName holds no colon. Without a colon the whole text is the local part and no prefix is
    // checked.
    if (const auto colon = s.find(':'); colon != std::string_view::npos) {
      const std::string_view prefix = s.substr(0, colon);
      local = s.substr(colon + 1);
      if (!is_ncname(prefix)) {
        return base::Err(
            ValueError::invalid(name(), std::string(text),
                                "Invalid prefix '" + excerpt(prefix) + "' (must be NCName)"));
      }
    }
    if (!is_ncname(local)) {
      return base::Err(
          ValueError::invalid(name(), std::string(text),
                              "Invalid local name '" + excerpt(local) + "' (must be NCName)"));
    }
    // The value is the collapsed lexical form, prefix included. The prefix is not resolved to a
    // namespace here.
    return TypedValue::text(TypedValueKind::String, collapsed.str(), type_code());
  }

  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    auto v = parse(text);
    if (!v) return v;
    if (auto s = check_qname_facets(facets, v->as_text()); !s) return facet_error(s);
    return v;
  }
};

class AnyUriDatatype final : public DatatypeBase {
 public:
  AnyUriDatatype() : DatatypeBase(BuiltInType::AnyUri, kBinaryFacets) {}
  ValueResult parse(std::string_view text) const override {
    return TypedValue::text(TypedValueKind::AnyUri,
                            normalize_whitespace(text, WhiteSpace::Collapse).str(),
                            BuiltInType::AnyUri);
  }
  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    auto v = parse(text);
    // v is dereferenced without a test because parse above has no failing path. If parse ever
    // starts to reject texts, this needs the same early return as the other datatypes.
    if (auto s = check_string_facets(facets, v->as_text()); !s) return facet_error(s);
    return v;
  }
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Result<std::string, std::string> decode_hex(std::string_view s) {
  // Must come before the loop, which reads s[i + 1] for every even i. Empty text passes and gives
  // zero octets.
  if (s.size() % 2 != 0) return base::Err(std::string("Odd number of digits"));
  std::string out;
  out.reserve(s.size() / 2);
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hi = hex_value(s[i]), lo = hex_value(s[i + 1]);
    if (hi < 0 || lo < 0) {
      // The earlier of the two bad digits is reported, as a zero-based byte offset into s. For
      // "0G" the high digit is 0 and the low one -1, so the message names 'G' at position 1.
      const std::size_t at = hi < 0 ? i : i + 1;
      std::size_t p = at;
      std::string shown;
      // Decoding from the bad byte shows a multi-byte character whole instead of its first byte.
      // If the bytes there are not valid UTF-8, the single byte is shown.
      if (auto c = base::decode_utf8(s, p)) {
        base::append_utf8(shown, *c);
      } else {
        shown = std::string(1, s[at]);
      }
      return base::Err("Invalid character '" + shown + "' at position " + std::to_string(at));
    }
    // The shift binds tighter than the or, so "4A" gives 4 * 16 + 10 = 74.
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

// The message of a text that is no canonical Base64; the offsets count in the collapsed text.
std::string base64_failure_message(const base::Base64Failure& failure) {
  const auto at = [&] {
    return std::to_string(failure.byte) + ", offset " + std::to_string(failure.collapsed_offset) +
           ".";
  };
  switch (failure.kind) {
    case base::Base64Failure::Kind::invalid_symbol:
      return "Invalid symbol " + at();
    case base::Base64Failure::Kind::length:
      return "Invalid input length: " + std::to_string(failure.symbols);
    case base::Base64Failure::Kind::padding:
      return "Invalid padding";
    case base::Base64Failure::Kind::last_symbol:
      return "Invalid last symbol " + at();
  }
  return "Invalid padding";
}

// Standard alphabet, canonical "=" padding, no unused bits set in the last symbol, white space
// between any two characters where the lexical space allows a blank after collapsing
// (line-wrapped Base64 reads as the unwrapped). Read from the text as it stands.
base::Result<std::string, std::string> decode_base64(std::string_view s) {
  const std::size_t bound = base::base64_decoded_bound(s.size());
  std::string out;
  // The order matters: reserve allocates without writing the buffer, so the huge page advice is
  // given before resize fills it with zeros and touches the pages. Advice after that fill would
  // come too late for pages already in place.
  out.reserve(bound);
  base::advise_huge_pages(out.data(), bound);
  out.resize(bound);
  base::Base64Reader reader(s, base::Base64Blanks::xml_space);
  // Shrinks the string from the upper bound to the octets really written. Failure is asked for
  // afterwards, and on failure the partial octets are dropped with the local string.
  out.resize(reader.read(out.data(), out.size()));
  if (const auto& failure = reader.failure()) return base::Err(base64_failure_message(*failure));
  return out;
}

// The same reading with the octets dropped piece by piece: nothing the size of the text is
// held. The number of octets.
base::Result<std::uint64_t, std::string> count_base64(std::string_view s) {
  base::Base64Reader reader(s, base::Base64Blanks::xml_space);
  // 3 << 12 is 12288 octets, a multiple of three, so a full piece corresponds to 4096 whole groups
  // of four Base64 symbols.
  std::array<char, 3 << 12> piece;
  // A read of zero ends the loop for finished and for failed input alike, so failure() has to be
  // consulted before the count is used.
  while (reader.read(piece.data(), piece.size()) != 0) {
  }
  if (const auto& failure = reader.failure()) return base::Err(base64_failure_message(*failure));
  return reader.decoded();
}

class BinaryDatatype final : public DatatypeBase {
 public:
  explicit BinaryDatatype(BuiltInType code) : DatatypeBase(code, kBinaryFacets) {}

  // Hex digits are collapsed first because decode_hex accepts no blanks. Base64 is read from the
  // raw text, as its reader handles XML white space itself and no collapsed copy is needed.
  ValueResult parse(std::string_view text) const override {
    auto octets = type_code() == BuiltInType::HexBinary
                      ? decode_hex(normalize_whitespace(text, WhiteSpace::Collapse).view())
                      : decode_base64(text);
    if (!octets)
      return base::Err(ValueError::invalid(name(), std::string(text), std::move(octets).error()));
    return TypedValue::bytes(kind(), std::move(*octets), type_code());
  }

  // Gives the same kind of verdict as validate without keeping the Base64 octets. Callers get a
  // value with its kind and type set but no content, so they must use parse or validate when they
  // need the octets.
  ValueResult check(std::string_view text, const FacetSet* facets) const override {
    // An enumeration compares octets: only the other facets are met from their count.
    if (type_code() == BuiltInType::HexBinary || (facets && facets->enumeration)) {
      return facets ? validate(text, *facets) : parse(text);
    }
    const auto octets = count_base64(text);
    if (!octets) return base::Err(ValueError::invalid(name(), std::string(text), octets.error()));
    if (facets) {
      if (auto s = check_length_facets(*facets, *octets, "binary"); !s) return facet_error(s);
      // The collapsed copy is made just when there are patterns to match. Length comes before
      // patterns, as in validate, so both report the same violation when both facets fail.
      if (!facets->patterns.empty()) {
        const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
        if (auto s = match_patterns(facets->patterns,
                                    facet_normalized(collapsed.view(), *facets).view());
            !s) {
          return facet_error(s);
        }
      }
    }
    TypedValue v;  // without its octets, which the caller does not read
    v.kind = TypedValueKind::Base64Binary;
    v.builtin = BuiltInType::Base64Binary;
    return v;
  }

  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    auto v = parse(text);
    if (!v) return v;
    // The value holds decoded octets, so its size is the length the facets mean: hex "0AFF" has
    // length 2, not 4.
    if (auto s = check_length_facets(facets, v->as_text().size(), "binary"); !s)
      return facet_error(s);
    // Leaves early so that a value with no pattern or enumeration to meet does not pay for
    // collapsing the text again.
    if (facets.patterns.empty() && !facets.enumeration) return v;
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    if (auto s = match_patterns(facets.patterns, facet_normalized(collapsed.view(), facets).view());
        !s) {
      return facet_error(s);
    }
    if (facets.enumeration) {
      bool found = false;
      for (const auto& literal : facets.enumeration->values) {
        // Comparing decoded octets makes spelling irrelevant: hex "0a" matches a literal "0A". A
        // literal that does not decode can't match and is passed over.
        auto octets = decode(normalize_whitespace(literal.text, WhiteSpace::Collapse).view());
        if (octets && *octets == v->as_text()) {
          found = true;
          break;
        }
      }
      if (!found) return facet_error(FacetViolation::enumeration(collapsed.str()));
    }
    return v;
  }

 private:
  TypedValueKind kind() const {
    return type_code() == BuiltInType::HexBinary ? TypedValueKind::HexBinary
                                                 : TypedValueKind::Base64Binary;
  }
  base::Result<std::string, std::string> decode(std::string_view s) const {
    return type_code() == BuiltInType::HexBinary ? decode_hex(s) : decode_base64(s);
  }
};

class BooleanDatatype final : public DatatypeBase {
 public:
  BooleanDatatype() : DatatypeBase(BuiltInType::Boolean, kBooleanFacets) {}

  // Expects collapsed text and is case-sensitive, so "TRUE" gives nullopt. validate uses it for
  // the enumeration literals too, so that values and literals are read alike.
  static std::optional<bool> read(std::string_view s) {
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return std::nullopt;
  }

  ValueResult parse(std::string_view text) const override {
    const auto b = read(normalize_whitespace(text, WhiteSpace::Collapse).view());
    if (!b) {
      return base::Err(
          ValueError::invalid(name(), std::string(text), "Expected 'true', 'false', '1', or '0'"));
    }
    return TypedValue::boolean(*b);
  }

  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    auto v = parse(text);
    if (!v) return v;
    // Patterns see the written text while the enumeration below compares values: "1" satisfies an
    // enumeration of "true" but not a pattern that admits just "true".
    if (auto s = match_patterns(facets.patterns, facet_normalized(text, facets).view()); !s) {
      return facet_error(s);
    }
    if (facets.enumeration) {
      bool found = false;
      for (const auto& literal : facets.enumeration->values) {
        const auto b = read(normalize_whitespace(literal.text, WhiteSpace::Collapse).view());
        if (b && *b == v->as_bool()) {
          found = true;
          break;
        }
      }
      if (!found) return facet_error(FacetViolation::enumeration(std::string(text)));
    }
    return v;
  }
};

}  // namespace

void register_text_datatypes(DatatypeRegistry& r) {
  using R = TextDatatype::Rule;
  const auto text = [&](BuiltInType code, R rule, std::string_view message) {
    r.register_datatype(std::make_shared<TextDatatype>(code, rule, message));
  };
  // The message goes unused for None, since rule_holds returns true for it and parse then has no
  // failing path.
  text(BuiltInType::UntypedAtomic, R::None, "");
  text(BuiltInType::String, R::None, "");
  text(BuiltInType::NormalizedString, R::None, "");
  text(BuiltInType::Token, R::None, "");
  text(BuiltInType::Language, R::Language, "Invalid language tag format");
  text(BuiltInType::NmToken, R::NmToken, "Must contain only name characters");
  text(BuiltInType::Name, R::Name, "Invalid XML Name");
  text(BuiltInType::NCName, R::NCName, "Invalid NCName (Name without colons)");
  text(BuiltInType::Id, R::NCName, "Invalid ID (must be NCName)");
  text(BuiltInType::IdRef, R::NCName, "Invalid IDREF (must be NCName)");
  text(BuiltInType::Entity, R::NCName, "Invalid ENTITY (must be NCName)");
  // Each datatype keeps a reference to its row, so the loop must bind by reference to the table
  // and not copy.
  for (const auto& row : kListRows) r.register_datatype(std::make_shared<NameListDatatype>(row));
  r.register_datatype(std::make_shared<QNameDatatype>(BuiltInType::QName));
  r.register_datatype(std::make_shared<QNameDatatype>(BuiltInType::Notation));
  r.register_datatype(std::make_shared<AnyUriDatatype>());
  r.register_datatype(std::make_shared<BinaryDatatype>(BuiltInType::HexBinary));
  r.register_datatype(std::make_shared<BinaryDatatype>(BuiltInType::Base64Binary));
  r.register_datatype(std::make_shared<BooleanDatatype>());
}

}  // namespace corvel::types

namespace corvel {

// Checks the shape alone, without looking subtags up: parts of 1 to 8 characters joined by dashes,
// letters in the first, letters or digits in the later ones. "en-US" is read as "en" from 0 and
// "US" from 3; "en-1" passes and "1-en" does not.
bool is_valid_language(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const auto dash = text.find('-', start);
    // After a trailing dash, start equals text.size(). substr allows that position and returns an
    // empty part, so "en-" is rejected by the next test instead of throwing.
    const std::string_view tag =
        text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (tag.empty() || tag.size() > 8) return false;
    for (char c : tag) {
      if (!(types::is_ascii_letter(c) || (!first && types::is_ascii_digit(c)))) return false;
    }
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
    first = false;
  }
}

}  // namespace corvel
