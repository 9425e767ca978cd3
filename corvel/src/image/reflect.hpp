// Compile-time reflection of plain aggregates, enough for the schema image to read and write
// every field of the model records without a hand-written list per record: the number of
// fields, a visit of each field in declaration order, the names of types and the named values
// of small enumerations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace corvel::image {

// Converts to any field type: T{AnyField{}, ...} compiles with as many of them as T has fields.
struct AnyField {
  // T is deduced from the member being initialised, so one AnyField can stand for a number, a
  // string or a nested record alike. A nested record or std::array that can be reached by this
  // conversion takes a single AnyField and so counts as one field. A built-in array can't be the
  // result of a conversion, so its elements would each take an AnyField of their own; records
  // counted this way need members without built-in arrays.
  template <class T>
  operator T() const;  // NOLINT: never defined, only named in unevaluated operands
};

// Tells whether T accepts as many initialisers as there are indices in I. Only the length of the
// sequence matters, not its values. Fewer initialisers than fields are accepted too, as long as
// the remaining fields can be initialised without one, so a true result means "at least this many
// fields" and not "exactly".
template <class T, std::size_t... I>
constexpr bool brace_initialisable(std::index_sequence<I...>) {
  // The comma expression drops the index and leaves one AnyField per element of I; the cast to
  // void keeps an overloaded comma operator and unused-value warnings out of it. Because T is a
  // template parameter, a list that is too long makes the requires expression false instead of
  // stopping the compilation.
  return requires { T{(void(I), AnyField{})...}; };
}

// The longest record that the two ladders below can take apart. Raising it calls for new arms in
// both for_each_field and field_type_list: neither has a final else, so a count without an arm
// would compile and visit nothing in the first, and give void as the return type in the second.
inline constexpr std::size_t kMaxFields = 32;

// Counts upwards from N = 0 and stops at the first length that T refuses. This needs each field to
// be initialisable from nothing, because the short lists tried first leave the later fields
// without an initialiser; a trailing member without a default would end the count too early.
template <class T, std::size_t N = 0>
constexpr std::size_t field_count() {
  // The step from N to N + 1 is taken only when N + 1 initialisers fit. With three fields, N = 0,
  // 1 and 2 find that 1, 2 and 3 fit, N = 3 finds that 4 do not, and the result is 3.
  if constexpr (N <= kMaxFields && brace_initialisable<T>(std::make_index_sequence<N + 1>{})) {
    // The last step allowed is from N = 32 to 33, so a record with more than 32 fields ends at 33
    // whatever its true size. That value means "too many" and is what makes Reflectable fail.
    return field_count<T, N + 1>();
  } else {
    // An aggregate without fields refuses even one initialiser and returns 0 here, which both
    // ladders treat as a case of its own.
    return N;
  }
}

// The conditions are checked from left to right and stop at the first that fails, so the fields of
// a type that is no aggregate are never counted. is_class_v keeps out unions, whose members can't
// be visited side by side, and built-in arrays, which are aggregates as well.
template <class T>
concept Reflectable = std::is_aggregate_v<T> && std::is_class_v<T> && field_count<T>()
<= kMaxFields;

// The fold over the comma operator runs the calls strictly from left to right, which is what gives
// the visit its declaration order. Fields arrive as lvalue references, so f can fill them in as
// well as read them, and the same f object is used for each call, so state it keeps carries over
// from one field to the next.
template <class F, class... Fields>
void each(F& f, Fields&... fields) {
  (f(fields), ...);
}

// Calls f on each field of t in declaration order. One arm per field count: a structured
// binding names every field, so the ladder cannot be shorter than the largest record.
template <class T, class F>
requires Reflectable<std::remove_const_t<T>>
void for_each_field(T& t, F&& f) {  // NOLINT(readability-function-size)
  // Const is removed so that a const record and a mutable one share the same count; the constness
  // of t itself still reaches the fields through the bindings below.
  constexpr std::size_t kFields = field_count<std::remove_const_t<T>>();
  // An empty record needs an arm without a binding, since a structured binding has to name at
  // least one element here. Nothing is called.
  if constexpr (kFields == 0) {
  } else if constexpr (kFields == 1) {
    // The reference binds to the record itself and not to a copy, so what f writes ends up in t;
    // for a const record the names are const and f can only read. The number of names must equal
    // the number of members exactly, so a wrong field count stops the compilation instead of
    // skipping a field.
    auto& [f0] = t;
    // The compiler checks the binding list against the record but not this argument list: a name
    // left out or moved here would still compile, and f would miss a field or see it out of order.
    // The same holds for every arm below.
    each(f, f0);
  } else if constexpr (kFields == 2) {
    auto& [f0, f1] = t;
    each(f, f0, f1);
  } else if constexpr (kFields == 3) {
    auto& [f0, f1, f2] = t;
    each(f, f0, f1, f2);
  } else if constexpr (kFields == 4) {
    auto& [f0, f1, f2, f3] = t;
    each(f, f0, f1, f2, f3);
  } else if constexpr (kFields == 5) {
    auto& [f0, f1, f2, f3, f4] = t;
    each(f, f0, f1, f2, f3, f4);
  } else if constexpr (kFields == 6) {
    auto& [f0, f1, f2, f3, f4, f5] = t;
    each(f, f0, f1, f2, f3, f4, f5);
  } else if constexpr (kFields == 7) {
    auto& [f0, f1, f2, f3, f4, f5, f6] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6);
  } else if constexpr (kFields == 8) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7);
  } else if constexpr (kFields == 9) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8);
  } else if constexpr (kFields == 10) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9);
  } else if constexpr (kFields == 11) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10);
  } else if constexpr (kFields == 12) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11);
  } else if constexpr (kFields == 13) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12);
  } else if constexpr (kFields == 14) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13);
  } else if constexpr (kFields == 15) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14);
  } else if constexpr (kFields == 16) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15);
  } else if constexpr (kFields == 17) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16);
  } else if constexpr (kFields == 18) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17);
  } else if constexpr (kFields == 19) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18);
  } else if constexpr (kFields == 20) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
           f19] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19);
  } else if constexpr (kFields == 21) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20);
  } else if constexpr (kFields == 22) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21);
  } else if constexpr (kFields == 23) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22);
  } else if constexpr (kFields == 24) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22, f23);
  } else if constexpr (kFields == 25) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22, f23, f24);
  } else if constexpr (kFields == 26) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22, f23, f24, f25);
  } else if constexpr (kFields == 27) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22, f23, f24, f25, f26);
  } else if constexpr (kFields == 28) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22, f23, f24, f25, f26, f27);
  } else if constexpr (kFields == 29) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27, f28] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22, f23, f24, f25, f26, f27, f28);
  } else if constexpr (kFields == 30) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27, f28, f29] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29);
  } else if constexpr (kFields == 31) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30);
  } else if constexpr (kFields == 32) {
    // The top arm has to match kMaxFields. Since Reflectable admits counts up to that limit and no
    // arm follows, this is the one that makes the ladder complete.
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31] = t;
    each(f, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
         f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31);
  }
}

// Carries types only in its template arguments and has no data, so it can be created and returned
// freely while compiling. Another template can recover the pack by deduction or partial
// specialisation.
template <class... F>
struct TypeList {};

// Deduces the types from lvalues, so nothing is copied. Const and volatile are stripped from the
// result: a member declared const std::uint32_t is listed as std::uint32_t.
template <class... Fields>
TypeList<std::remove_cvref_t<Fields>...> type_list_of(Fields&...) {
  // The value is empty; callers have a use only for its type.
  return {};
}

// Never called: its return type lists the field types of T, without a T being made. One arm
// per field count, as in for_each_field.
template <class T>
requires Reflectable<T>
auto field_type_list(T* record = nullptr) {  // NOLINT(readability-function-size)
  // T is used as given here, const included, since the qualifiers are stripped later by
  // type_list_of.
  constexpr std::size_t kFields = field_count<T>();
  // The choice has to be made with if constexpr. The return statements of the arms not taken are
  // discarded and play no part in deducing the return type; with a plain if, the arms would return
  // different TypeList types and the function would not compile.
  if constexpr (kFields == 0) {
    return TypeList<>{};
  } else if constexpr (kFields == 1) {
    // Dereferencing the null default is harmless only because the body is compiled to find its
    // return type and never run. Calling this function for its value would read through a null
    // pointer.
    auto& [f0] = *record;
    return type_list_of(f0);
  } else if constexpr (kFields == 2) {
    auto& [f0, f1] = *record;
    // The order of the arguments is the order of the types in the list, so it must follow the
    // bindings. For a record of an int and a bool, the result is TypeList<int, bool>.
    return type_list_of(f0, f1);
  } else if constexpr (kFields == 3) {
    auto& [f0, f1, f2] = *record;
    return type_list_of(f0, f1, f2);
  } else if constexpr (kFields == 4) {
    auto& [f0, f1, f2, f3] = *record;
    return type_list_of(f0, f1, f2, f3);
  } else if constexpr (kFields == 5) {
    auto& [f0, f1, f2, f3, f4] = *record;
    return type_list_of(f0, f1, f2, f3, f4);
  } else if constexpr (kFields == 6) {
    auto& [f0, f1, f2, f3, f4, f5] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5);
  } else if constexpr (kFields == 7) {
    auto& [f0, f1, f2, f3, f4, f5, f6] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6);
  } else if constexpr (kFields == 8) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7);
  } else if constexpr (kFields == 9) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8);
  } else if constexpr (kFields == 10) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9);
  } else if constexpr (kFields == 11) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10);
  } else if constexpr (kFields == 12) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11);
  } else if constexpr (kFields == 13) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12);
  } else if constexpr (kFields == 14) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13);
  } else if constexpr (kFields == 15) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14);
  } else if constexpr (kFields == 16) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15);
  } else if constexpr (kFields == 17) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16);
  } else if constexpr (kFields == 18) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17] =
        *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17);
  } else if constexpr (kFields == 19) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18] =
        *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18);
  } else if constexpr (kFields == 20) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
           f19] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19);
  } else if constexpr (kFields == 21) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20);
  } else if constexpr (kFields == 22) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21);
  } else if constexpr (kFields == 23) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22);
  } else if constexpr (kFields == 24) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23);
  } else if constexpr (kFields == 25) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24);
  } else if constexpr (kFields == 26) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25);
  } else if constexpr (kFields == 27) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26);
  } else if constexpr (kFields == 28) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27);
  } else if constexpr (kFields == 29) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27, f28] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28);
  } else if constexpr (kFields == 30) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27, f28, f29] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29);
  } else if constexpr (kFields == 31) {
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30);
  } else if constexpr (kFields == 32) {
    // As in for_each_field, this arm must stay level with kMaxFields. A larger record without an
    // arm would reach the end of the function with no return, and FieldTypes would quietly become
    // void.
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
           f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31] = *record;
    return type_list_of(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31);
  }
}

// The call stands inside decltype, so it is instantiated to deduce its type but not evaluated. The
// position of a type in the list is the position of its field in for_each_field.
template <class T>
using FieldTypes = decltype(field_type_list<T>());

// The type's name as the compiler spells it ("corvel::SimpleTypeDef").
template <class T>
constexpr std::string_view type_name() {
  // GCC and Clang both put the template arguments into this string, GCC as "[with T = X; ...]" and
  // Clang as "[T = X]". The parsing below rests on that form, and on the template parameter being
  // called T.
  std::string_view s = __PRETTY_FUNCTION__;
  // The 4 is the length of "T = ", so from is the first character of the name itself.
  const std::size_t from = s.find("T = ") + 4;
  // GCC ends the name with a semicolon when it goes on to explain an alias such as
  // std::string_view; otherwise the closing bracket ends it. The name itself must therefore
  // contain neither character.
  const std::size_t to = s.find_first_of(";]", from);
  // In "[T = corvel::X]", from is 5 and to is 14, which leaves the nine characters of "corvel::X".
  // The view points into the function's static string, so it stays valid for the whole run.
  return s.substr(from, to - from);
}

// A 64-bit hash of a type's name, computed once per type while compiling.
constexpr std::uint64_t name_hash(std::string_view s) {
  // This is the 64-bit FNV-1a hash, starting from its standard offset basis. An empty name skips
  // the loop and returns that basis.
  std::uint64_t h = 0xCBF29CE484222325ull;
  // The cast to unsigned char matters where char is signed: a byte above 127 would otherwise be
  // sign-extended and change the upper bits, giving platforms different hashes. The product wraps
  // modulo 2 to the 64, as unsigned arithmetic does.
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  // Setting the lowest bit costs one bit of the hash: 6 and 7 both become 7. Zero becomes 1.
  return h | 1;  // never 0, the empty mark of Signature's table
}
// The value depends only on the spelling of the name, so renaming a type or moving it to another
// namespace changes its hash, while a change to its fields does not. Being a constant, it costs
// nothing to use at run time.
template <class T>
inline constexpr std::uint64_t kTypeHash = name_hash(type_name<T>());

// Asks the compiler whether V matches a declared enumerator by looking at how it prints the value.
// A named one appears as "Type::Name", any other as a cast of a number.
template <auto V>
constexpr bool is_named_value() {
  std::string_view s = __PRETTY_FUNCTION__;
  // The search depends on the parameter being called V; the 4 skips "V = " and lands on the first
  // character of the printed value.
  const std::size_t from = s.find("V = ") + 4;
  return s[from] != '(';  // an unnamed value prints as "(Type)5"
}

// Builds the table with one instantiation of is_named_value per index, all while compiling. The
// cast needs an enumeration that can hold each index, as one with a fixed underlying type of
// std::uint8_t can; without a fixed type, a value outside its range is not a constant expression.
template <class E, std::size_t... I>
constexpr std::array<bool, 256> named_values(std::index_sequence<I...>) {
  return {is_named_value<static_cast<E>(I)>()...};
}

// Which of the values 0 to 255 of an enumeration have a name; larger values never do here.
template <class E>
inline constexpr std::array<bool, 256> kNamedValues =
    named_values<E>(std::make_index_sequence<256>{});

}  // namespace corvel::image
