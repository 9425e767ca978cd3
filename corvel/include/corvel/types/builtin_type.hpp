// The built-in types of XML Schema by their one-byte code, with their local names, the
// enumerator names shown in messages, their primitive and their built-in white-space mode.
//
//   BuiltInType t = builtin_from_local_name("unsignedByte");    // BuiltInType::UnsignedByte (39)
//   builtin_local_name(t);                                      // "unsignedByte"
//   builtin_display_name(BuiltInType::AnyUri);                  // "AnyUri"
//   builtin_primitive(BuiltInType::NmTokens);                   // Primitive::String
//
// Constant tables; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvel {

// Codes 0-9 are item kinds without a datatype; 10-12 and 61 are built-in types without a
// datatype object; 13-60 are the 48 datatypes. Callers use 255 for "no built-in type".
enum class BuiltInType : std::uint8_t {
  None = 0,
  Item = 1,
  Node = 2,
  Document = 3,
  Element = 4,
  Attribute = 5,
  Namespace = 6,
  ProcessingInstruction = 7,
  Comment = 8,
  Text = 9,
  AnyType = 10,
  AnySimpleType = 11,
  AnyAtomicType = 12,
  UntypedAtomic = 13,
  String = 14,
  NormalizedString = 15,
  Token = 16,
  Language = 17,
  NmToken = 18,
  Name = 19,
  NCName = 20,
  Id = 21,
  IdRef = 22,
  Entity = 23,
  Boolean = 24,
  Decimal = 25,
  Float = 26,
  Double = 27,
  Integer = 28,
  NonPositiveInteger = 29,
  NegativeInteger = 30,
  Long = 31,
  Int = 32,
  Short = 33,
  Byte = 34,
  NonNegativeInteger = 35,
  UnsignedLong = 36,
  UnsignedInt = 37,
  UnsignedShort = 38,
  UnsignedByte = 39,
  PositiveInteger = 40,
  Duration = 41,
  DateTime = 42,
  Time = 43,
  Date = 44,
  GYearMonth = 45,
  GYear = 46,
  GMonthDay = 47,
  GDay = 48,
  GMonth = 49,
  YearMonthDuration = 50,
  DayTimeDuration = 51,
  DateTimeStamp = 52,
  HexBinary = 53,
  Base64Binary = 54,
  AnyUri = 55,
  QName = 56,
  Notation = 57,
  NmTokens = 58,
  IdRefs = 59,
  Entities = 60,
  Error = 61,
  NoBuiltIn = 255,
};

constexpr std::uint8_t kBuiltinTypeCount = 62;

constexpr std::uint8_t code_of(BuiltInType t) { return static_cast<std::uint8_t>(t); }

// The primitive datatype a built-in type belongs to, in the order of the XML Schema datatypes.
enum class Primitive : std::uint8_t {
  String = 0,
  Boolean = 1,
  Decimal = 2,
  Float = 3,
  Double = 4,
  Duration = 5,
  DateTime = 6,
  Time = 7,
  Date = 8,
  GYearMonth = 9,
  GYear = 10,
  GMonthDay = 11,
  GDay = 12,
  GMonth = 13,
  HexBinary = 14,
  Base64Binary = 15,
  AnyUri = 16,
  QName = 17,
  Notation = 18,
};

// The white-space modes of the whiteSpace facet ("preserve", "replace", "collapse").
enum class WhiteSpace : std::uint8_t { Preserve = 0, Replace = 1, Collapse = 2 };

// The local name in the XML Schema namespace; none for codes 0-9 and codes above 61.
std::optional<std::string_view> builtin_local_name(BuiltInType code);

// The code whose local name equals the text byte for byte, else BuiltInType::NoBuiltIn (255).
BuiltInType builtin_from_local_name(std::string_view local_name);

// The enumerator name used in messages ("AnyUri", "NmTokens", "Decimal"); "Unknown" above 61.
std::string_view builtin_display_name(BuiltInType code);

// Primitive and built-in white-space mode of a datatype code 13-60; none for other codes.
std::optional<Primitive> builtin_primitive(BuiltInType code);
std::optional<WhiteSpace> builtin_white_space(BuiltInType code);

// True for the codes 13-60 that have a datatype object.
constexpr bool has_datatype(BuiltInType code) { return code_of(code) >= 13 && code_of(code) <= 60; }

}  // namespace corvel
