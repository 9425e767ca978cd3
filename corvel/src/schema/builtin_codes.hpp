// Names for the built-in type codes used by the schema checks.
#pragma once

#include "corvel/schema_set.hpp"

namespace corvel::bt {

// Binds short names to built-in type codes at compile time through builtin_code, so that checks
// can compare types without writing numbers. The codes have gaps, so a new constant needs its
// exact code and not the next number.
constexpr BuiltInType AnyType = builtin_code(10);
constexpr BuiltInType AnySimpleType = builtin_code(11);
constexpr BuiltInType AnyAtomicType = builtin_code(12);
constexpr BuiltInType UntypedAtomic = builtin_code(13);
constexpr BuiltInType String = builtin_code(14);
constexpr BuiltInType NormalizedString = builtin_code(15);
constexpr BuiltInType Token = builtin_code(16);
constexpr BuiltInType NmToken = builtin_code(18);
constexpr BuiltInType Id = builtin_code(21);
constexpr BuiltInType IdRef = builtin_code(22);
constexpr BuiltInType Entity = builtin_code(23);
constexpr BuiltInType Boolean = builtin_code(24);
constexpr BuiltInType Decimal = builtin_code(25);
constexpr BuiltInType Integer = builtin_code(28);
constexpr BuiltInType YearMonthDuration = builtin_code(50);
constexpr BuiltInType DayTimeDuration = builtin_code(51);
constexpr BuiltInType AnyUri = builtin_code(55);
constexpr BuiltInType QName = builtin_code(56);
constexpr BuiltInType Notation = builtin_code(57);
// This and the next two are list types; create_schema_set gives them NmToken, IdRef and Entity as
// their item types.
constexpr BuiltInType NmTokens = builtin_code(58);
constexpr BuiltInType IdRefs = builtin_code(59);
constexpr BuiltInType Entities = builtin_code(60);
constexpr BuiltInType Error = builtin_code(61);

}  // namespace corvel::bt
