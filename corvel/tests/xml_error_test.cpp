// Quoting of input in messages, the display of reader errors and of schema errors.
#include "corvel/xml/xml_error.hpp"

#include <gtest/gtest.h>

#include "corvel/schema_error.hpp"

namespace corvel {
namespace {

// The limit of 64 bytes gives way to a character that straddles it. With 63 letters and the three
// bytes of a euro sign, all 66 bytes are shown, and the ellipsis is added only if something
// follows. The invalid_utf8 literals are split before b because a hex escape would otherwise take
// that letter as another digit.
TEST(Excerpt, CutsAfter64BytesAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"short", "abc", "abc"},
      {"exactly_64", std::string(64, 'a'), std::string(64, 'a')},
      {"ascii_70", std::string(70, 'a'), std::string(64, 'a') + "…"},
      {"char_across_64_at_end", std::string(63, 'a') + "\xE2\x82\xAC",
       std::string(63, 'a') + "\xE2\x82\xAC"},
      {"char_across_64_then_more", std::string(63, 'a') + "\xE2\x82\xAC" + "b",
       std::string(63, 'a') + "\xE2\x82\xAC" + "…"},
      {"invalid_utf8",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(excerpt(c.input), c.want) << c.name;
}

// One replacement stands for a bad lead byte together with the continuation bytes after it, not
// one for each byte. A new lead byte ends the bad sequence: in E2 82 E2 82 AC the first two bytes
// become one replacement and the last three survive as a euro sign.
TEST(Excerpt, ShowsAnIllFormedSequenceWithItsContinuationBytesAsOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"overlong_nul", "<\xC0\x80>", "<" + r + ">"},
      {"surrogate", "\xED\xA0\x80!", r + "!"},
      {"continuation_run", "a\x80\x80\x80", "a" + r},
      {"truncated_then_valid", "\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(excerpt(c.input), c.want) << c.name;
}

// Characters beyond ASCII carry their code point after the quotes, ASCII ones do not. A position
// equal to the length, as 2 is for "ab", means the end of the tag. The nul case builds its string
// by count because a literal would end at the zero byte and leave the text empty.
TEST(DescribeChar, NamesCharactersAsMessagesShowThem) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t pos;
    std::string want;
  } cases[] = {
      {"tab", "\t", 0, "'\\t'"},
      {"nul", std::string(1, '\0'), 0, "'\\0'"},
      {"quote", "'", 0, "'\\''"},
      {"backslash", "\\", 0, "'\\\\'"},
      {"control", "\x01", 0, "'\\u{1}'"},
      {"letter", "x", 0, "'x'"},
      {"e_acute", "\xC3\xA9", 0, "'\xC3\xA9' (U+00E9)"},
      {"nel", "\xC2\x85", 0, "'\\u{85}' (U+0085)"},
      {"past_end", "ab", 2, "the end of the tag"},
      {"not_utf8", "\xC3(", 0, "a byte that is not UTF-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_char_at(c.text, c.pos), c.want) << c.name;
  // Code points are padded to at least four hex digits, so 0x9 becomes U+0009, while 0x1F600 keeps
  // its five.
  EXPECT_EQ(code_point_text(0x9), "U+0009");
  EXPECT_EQ(code_point_text(0x1F600), "U+1F600");
  EXPECT_EQ(code_point_text(0x110000), "a code point above U+10FFFF");
  EXPECT_EQ(char_not_allowed_message("\x01", 0), "U+0001 is not allowed as a character here");
  // A byte that cannot be decoded is reported as U+FFFF.
  EXPECT_EQ(char_not_allowed_message("\xFF", 0), "U+FFFF is not allowed as a character here");
}

// The four-byte sequence accepted first yields 0x1F600. F4 90 80 80 would decode to 0x110000, the
// first value past the Unicode range, and ED A0 80 to the surrogate 0xD800, so a decoder has to
// check the resulting value as well as the shape of the bytes.
TEST(DecodeChar, RefusesMalformedSequences) {
  EXPECT_EQ(decode_char_at("\xF0\x9F\x98\x80", 0), std::optional<char32_t>(0x1F600));
  EXPECT_FALSE(decode_char_at("\xC0\xAF", 0));          // overlong
  EXPECT_FALSE(decode_char_at("\xED\xA0\x80", 0));      // surrogate
  EXPECT_FALSE(decode_char_at("\xF4\x90\x80\x80", 0));  // above U+10FFFF
  EXPECT_FALSE(decode_char_at("\xE2\x82", 0));          // cut off
}

TEST(XmlErrorDisplay, PrintsEachVariant) {
  // The initializer gives the limit before the count reached, but the message prints the count
  // first.
  EXPECT_EQ(to_string(XmlError(ParseLimitExceeded{2000000, 2000001, 5, ParseLimit::MaxNodes})),
            "parse limit max_nodes exceeded at byte 5: nodes in the document 2000001, the limit "
            "is 2000000");
  // The last field picks the edition of the standard: false cites Namespaces in XML 1.0, true
  // cites 1.1, whose sections are worded and numbered on their own.
  EXPECT_EQ(
      to_string(XmlError(NotWellFormed{"m", 1, WellFormednessRule::NoPrefixUndeclaring, false})),
      "not well-formed (Namespaces in XML 1.0 §5, NSC: No Prefix Undeclaring) at byte 1: m");
  EXPECT_EQ(to_string(XmlError(NotWellFormed{"m", 0, WellFormednessRule::AttributesUnique, true})),
            "not well-formed (Namespaces in XML 1.1 §6.3 Uniqueness of Attributes) at byte 0: m");
  // Only the text appears in the message; the error code is not printed.
  EXPECT_EQ(to_string(XmlError(IoError{std::make_error_code(std::errc::io_error), "disk"})),
            "I/O error: disk");
  // The count selects the wording: 2 gives "elements", 1 gives "element".
  EXPECT_EQ(to_string(unclosed_elements_error(9, false, 2)),
            "not well-formed (XML 1.0 §2.1 [1] document, [39] element) at byte 9: the input ends "
            "inside 2 elements not closed");
  EXPECT_EQ(to_string(unclosed_elements_error(9, false, 1)),
            "not well-formed (XML 1.0 §2.1 [1] document, [39] element) at byte 9: the input ends "
            "inside 1 element not closed");
  EXPECT_EQ(to_string(prefix_not_bound_error(4, true, "p")),
            "not well-formed (Namespaces in XML 1.1 §5, NSC: Prefix Declared) at byte 4: the "
            "prefix 'p' is not bound to a namespace in scope");
  EXPECT_EQ(to_string(instance_not_utf8_error(3, false)),
            "not well-formed (XML 1.0 §4.3.3 Character Encoding in Entities) at byte 3: bytes "
            "that are not UTF-8");
}

// The location is optional and its " at file:line:column" part disappears when there is none. A
// structural error adds its constraint in parentheses. For an exceeded limit the message shows the
// limit, 100, but not the 101 that was reached.
TEST(SchemaErrorDisplay, PrintsEachVariant) {
  SourceLocation at{"a.xsd", 3, 5};
  struct Case {
    const char* name;
    SchemaError error;
    std::string want;
  } cases[] = {
      {"xml_parse", schema_error::XmlParse{"m", at}, "XML parse error at a.xsd:3:5: m"},
      {"structural_no_location", schema_error::Structural{"m", std::nullopt, "src-include"},
       "Schema structural error: m (constraint: src-include)"},
      {"namespace", schema_error::NamespaceError{"m", at}, "Namespace error at a.xsd:3:5: m"},
      {"unsupported", schema_error::Unsupported{"m", std::nullopt}, "Feature not supported: m"},
      {"resolution", schema_error::Resolution{"m"}, "Schema resolution error: m"},
      {"io", schema_error::Io{IoError{{}, "gone"}}, "I/O error: gone"},
      {"internal", schema_error::Internal{"m"}, "Internal error: m"},
      {"limit", schema_error::LimitExceeded{"m", at, 100, 101, SchemaLimit::ResolverConfigMaxDepth},
       "Schema limit ResolverConfig::max_depth exceeded at a.xsd:3:5: m, the limit is 100"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_schema_error(c.error), c.want) << c.name;

  // A null result means that this kind of error has no place for a location. A kind that has one,
  // but with no value yet, returns a pointer to the empty optional, so a caller can fill it in
  // later.
  SchemaError e = schema_error::Resolution{"m"};
  EXPECT_EQ(schema_error_location(e), nullptr);
  SchemaError x = schema_error::XmlParse{"m", std::nullopt};
  // Must be an ASSERT, because the next line writes through the pointer.
  ASSERT_NE(schema_error_location(x), nullptr);
  *schema_error_location(x) = at;
  // The location shows up in the text only if the pointer refers into x itself and not to a copy.
  EXPECT_EQ(display_schema_error(x), "XML parse error at a.xsd:3:5: m");
}

}  // namespace
}  // namespace corvel
