/*
 * Answers questions about built-in types from one constant table with a row per type code. The
 * lookups by code check the code against the table size and then read one column, where an empty
 * name or -1 means there is nothing to report. The lookup by name runs the other way, as a linear
 * search. Row order is therefore the contract: a row out of step with the enum gives wrong answers
 * without a compile error.
 */
#include "corvel/types/builtin_type.hpp"

#include <array>

namespace corvel {
namespace {

// The two numeric columns are cast straight to Primitive and WhiteSpace, so their numbers must
// match the values of those enums.
struct BuiltInRow {
  std::string_view local;    // empty for codes 0-9
  std::string_view display;  // enumerator name
  std::int8_t primitive;     // -1: no datatype
  std::int8_t white_space;   // -1: no datatype
};

// Indexed by code; the datatypes' primitive and white space follow the datatype table.
constexpr std::array<BuiltInRow, kBuiltinTypeCount> kRows = {{
    {"", "None", -1, -1},
    {"", "Item", -1, -1},
    {"", "Node", -1, -1},
    {"", "Document", -1, -1},
    {"", "Element", -1, -1},
    {"", "Attribute", -1, -1},
    {"", "Namespace", -1, -1},
    {"", "ProcessingInstruction", -1, -1},
    {"", "Comment", -1, -1},
    {"", "Text", -1, -1},
    {"anyType", "AnyType", -1, -1},
    {"anySimpleType", "AnySimpleType", -1, -1},
    {"anyAtomicType", "AnyAtomicType", -1, -1},
    {"untypedAtomic", "UntypedAtomic", 0, 0},
    {"string", "String", 0, 0},
    {"normalizedString", "NormalizedString", 0, 1},
    {"token", "Token", 0, 2},
    {"language", "Language", 0, 2},
    {"NMTOKEN", "NmToken", 0, 2},
    {"Name", "Name", 0, 2},
    {"NCName", "NCName", 0, 2},
    {"ID", "Id", 0, 2},
    {"IDREF", "IdRef", 0, 2},
    {"ENTITY", "Entity", 0, 2},
    {"boolean", "Boolean", 1, 2},
    {"decimal", "Decimal", 2, 2},
    {"float", "Float", 3, 2},
    {"double", "Double", 4, 2},
    {"integer", "Integer", 2, 2},
    {"nonPositiveInteger", "NonPositiveInteger", 2, 2},
    {"negativeInteger", "NegativeInteger", 2, 2},
    {"long", "Long", 2, 2},
    {"int", "Int", 2, 2},
    {"short", "Short", 2, 2},
    {"byte", "Byte", 2, 2},
    {"nonNegativeInteger", "NonNegativeInteger", 2, 2},
    {"unsignedLong", "UnsignedLong", 2, 2},
    {"unsignedInt", "UnsignedInt", 2, 2},
    {"unsignedShort", "UnsignedShort", 2, 2},
    {"unsignedByte", "UnsignedByte", 2, 2},
    {"positiveInteger", "PositiveInteger", 2, 2},
    {"duration", "Duration", 5, 2},
    {"dateTime", "DateTime", 6, 2},
    {"time", "Time", 7, 2},
    {"date", "Date", 8, 2},
    {"gYearMonth", "GYearMonth", 9, 2},
    {"gYear", "GYear", 10, 2},
    {"gMonthDay", "GMonthDay", 11, 2},
    {"gDay", "GDay", 12, 2},
    {"gMonth", "GMonth", 13, 2},
    {"yearMonthDuration", "YearMonthDuration", 5, 2},
    {"dayTimeDuration", "DayTimeDuration", 5, 2},
    {"dateTimeStamp", "DateTimeStamp", 6, 2},
    {"hexBinary", "HexBinary", 14, 2},
    {"base64Binary", "Base64Binary", 15, 2},
    {"anyURI", "AnyUri", 16, 2},
    {"QName", "QName", 17, 2},
    {"NOTATION", "Notation", 18, 2},
    {"NMTOKENS", "NmTokens", 0, 2},
    {"IDREFS", "IdRefs", 0, 2},
    {"ENTITIES", "Entities", 0, 2},
    {"error", "Error", -1, -1},
}};

}  // namespace

// The size test must stay first, because it guards the table access after it. The returned view
// points at a string literal and never expires.
std::optional<std::string_view> builtin_local_name(BuiltInType code) {
  const auto i = code_of(code);
  if (i >= kBuiltinTypeCount || kRows[i].local.empty()) return std::nullopt;
  return kRows[i].local;
}

// The match is exact and case-sensitive. An empty name is turned away at once, since it stands for
// "no name" in the table.
BuiltInType builtin_from_local_name(std::string_view local_name) {
  if (local_name.empty()) return BuiltInType::NoBuiltIn;
  // Rows 0 to 9 have no local name, so the search starts at anyType. The counter has eight bits,
  // so the loop can end only while the row count stays below 256.
  for (std::uint8_t i = 10; i < kBuiltinTypeCount; ++i) {
    if (kRows[i].local == local_name) return static_cast<BuiltInType>(i);
  }
  return BuiltInType::NoBuiltIn;
}

std::string_view builtin_display_name(BuiltInType code) {
  const auto i = code_of(code);
  return i < kBuiltinTypeCount ? kRows[i].display : std::string_view("Unknown");
}

// Derived types report the primitive they come from: integer and byte both give 2, the number in
// the decimal row.
std::optional<Primitive> builtin_primitive(BuiltInType code) {
  const auto i = code_of(code);
  if (i >= kBuiltinTypeCount || kRows[i].primitive < 0) return std::nullopt;
  return static_cast<Primitive>(kRows[i].primitive);
}

// For example, string gives 0, normalizedString 1 and token 2, while anyType has -1 and gives
// nullopt.
std::optional<WhiteSpace> builtin_white_space(BuiltInType code) {
  const auto i = code_of(code);
  if (i >= kBuiltinTypeCount || kRows[i].white_space < 0) return std::nullopt;
  return static_cast<WhiteSpace>(kRows[i].white_space);
}

}  // namespace corvel
