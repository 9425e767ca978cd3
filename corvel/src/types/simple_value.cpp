// Simple-type validation over a schema set.
#include "corvel/types/simple_value.hpp"

#include "base/failure.hpp"
#include "corvel/pattern.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "corvel/types/exact_decimal.hpp"
#include "corvel/types/facets.hpp"
#include "corvel/types/value_equality.hpp"
#include "corvel/types/value_order.hpp"
#include "corvel/xml/xml_error.hpp"

namespace corvel {
namespace {

using K = TypedValueKind;
// Upper limit on the steps taken up a chain of base types, so that a circular derivation ends the
// walk instead of looping for ever.
constexpr int kChainSteps = 100;

ValidationDiagnostic diagnostic(std::string message, std::string_view code) {
  return ValidationDiagnostic{std::move(message), std::nullopt, std::nullopt, code, std::nullopt};
}

// The result where no type is left to check against: the text is accepted as written, without
// normalization or facets.
ValidatedValue untyped(std::string_view text) {
  return ValidatedValue{std::nullopt,
                        TypedValue::text(K::Untyped, std::string(text), BuiltInType::UntypedAtomic),
                        std::nullopt};
}

ValidationDiagnostic from_value_error(const ValueError& e) {
  return value_error_diagnostic(facet_violation_code(e), e);
}

ValidationDiagnostic from_violation(const FacetViolation& v) {
  return facet_violation_diagnostic(facet_violation_code(v), v);
}

bool starts_with_minus(std::string_view t) {
  // Facet literals reach this function as they were written, so leading XML white space is skipped
  // first: "  -0044" counts as negative.
  while (!t.empty() &&
         (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r')) {
    t.remove_prefix(1);
  }
  return !t.empty() && t.front() == '-';
}

// The value of a QName-like literal written with the given bindings: namespace and local id,
// or none when its prefix is unknown or unbound.
std::optional<QNameEnumKey> literal_key(std::string_view literal, const NamespaceBindings& bindings,
                                        bool notation, SchemaSet& set, bool intern_local) {
  const auto text = normalize_whitespace(literal, WhiteSpace::Collapse);
  std::string_view s = text.view();
  std::optional<NameId> ns;
  std::string_view local = s;
  if (const auto colon = s.find(':'); colon != std::string_view::npos) {
    const std::string_view prefix = s.substr(0, colon);
    local = s.substr(colon + 1);
    // Bindings hold prefixes as ids, so a prefix that was never interned cannot be among them.
    const auto id = find_name(set.name_table, prefix, hash_name(set.name_table, prefix));
    if (!id) return std::nullopt;
    bool found = false;
    for (const auto& [p, n] : bindings.pairs) {
      if (p == *id) {
        ns = n;
        found = true;
        break;
      }
    }
    if (!found) {
      // The xml prefix is bound by the XML namespaces standard without a declaration. It is
      // considered after the bindings, so a declared pair is used first.
      if (prefix != "xml") return std::nullopt;
      ns = well_known(WellKnownName::XmlNamespace);
    }
  } else {
    // A name without a prefix takes the default namespace, which may be none.
    ns = bindings.default_namespace;
  }
  std::optional<NameId> local_id;
  if (intern_local) {
    local_id = intern(set.name_table, local);
  } else {
    local_id = find_name(set.name_table, local, hash_name(set.name_table, local));
  }
  if (!local_id) return std::nullopt;
  return QNameEnumKey{notation, ns, *local_id};
}

bool is_notation_derived(SchemaSet& set, SimpleTypeKey type) {
  const auto& bt = builtin_types(set);
  const auto notation = bt.by_code.find(code_of(BuiltInType::Notation));
  return notation && is_simple_type_derived_from(set, type, *notation);
}

// An empty list with a lasting address, so that finish_union_value can pass either this or a
// definition's members by reference, without a copy.
const std::vector<std::optional<TypeKey>> kNoMembers;

}  // namespace

std::size_t QNameEnumKeyHash::operator()(const QNameEnumKey& k) const {
  std::uint64_t h = k.local * 0x9E3779B97F4A7C15ull;
  // The id is shifted by one so that namespace id 0 and no namespace hash differently: the first
  // contributes a multiple of 1, the second contributes 0.
  h ^= (k.namespace_id ? *k.namespace_id + 1ull : 0ull) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(h ^ (k.notation ? 0x165667B19E3779F9ull : 0));
}

ValidationDiagnostic value_error_diagnostic(std::string_view code, const ValueError& error,
                                            std::optional<SourceLocation> location) {
  return ValidationDiagnostic{to_string(error), std::move(location), std::nullopt, code,
                              std::nullopt};
}

ValidationDiagnostic facet_violation_diagnostic(std::string_view code,
                                                const FacetViolation& violation,
                                                std::optional<SourceLocation> location) {
  return ValidationDiagnostic{to_string(violation), std::move(location), std::nullopt, code,
                              std::nullopt};
}

// Tries the type itself, then its bases one by one, until a key belongs to a built-in type. A
// restriction of a restriction of xs:int thus gives Int after two steps. A missing definition, a
// missing or complex base, or a chain past the limit gives none.
std::optional<BuiltInType> builtin_code_of(const SchemaSet& set, SimpleTypeKey type) {
  const auto& bt = builtin_types(set);
  SimpleTypeKey k = type;
  for (int step = 0; step < kChainSteps; ++step) {
    if (auto code = bt.code_of_key(k)) return code;
    const SimpleTypeDef* def = set.simple_types.get(k);
    if (!def || !def->base_type || def->base_type->is_complex()) return std::nullopt;
    k = def->base_type->simple_key();
  }
  return std::nullopt;
}

// A code without a datatype becomes an ordinary value error, so callers need no separate null
// check.
ValueResult parse_with_builtin(BuiltInType code, std::string_view text) {
  const Datatype* dt = datatype_for(code);
  if (!dt) {
    return base::Err(ValueError::invalid(
        "anySimpleType", std::string(text),
        "No validator for type code " + std::string(builtin_display_name(code))));
  }
  return dt->parse(text);
}

// Starts from the type's own facets and merges in those of its bases, nearest first. The result is
// cached by key, so the definitions along the chain must be complete before the first call. A key
// without a definition gets an empty set, which is cached as well.
std::shared_ptr<const FacetSet> effective_facets(const SchemaSet& set, SimpleTypeKey type) {
  if (auto cached = set.facet_cache.find(type)) return cached;
  auto facets = std::make_shared<FacetSet>();
  if (const SimpleTypeDef* def = set.simple_types.get(type)) {
    *facets = def->facets;
    const SimpleTypeDef* at = def;
    for (int step = 0; step < kChainSteps; ++step) {
      // The walk ends quietly at a complex or missing base, keeping what has been gathered so far.
      if (!at->base_type || at->base_type->is_complex()) break;
      const SimpleTypeDef* base = set.simple_types.get(at->base_type->simple_key());
      if (!base) break;
      inherit_facets(*facets, base->facets);
      at = base;
    }
  }
  // The cache is logically part of the set's read-only state; it locks itself.
  const_cast<ValueCache<FacetSet>&>(set.facet_cache).store(type, facets);
  return facets;
}

// Builds the facets a built-in type starts with. The early returns matter: each of the types
// handled first leaves before the collapse rule that holds for the rest.
FacetSet builtin_facets(BuiltInType code) {
  FacetSet f;
  const auto c = code_of(code);
  if (c < 13 || c > 60) return f;
  const auto ws = [&](WhiteSpace mode, bool fixed) {
    WhiteSpaceFacet w;
    w.mode = mode;
    w.fixed = fixed;
    f.white_space = w;
  };
  if (code == BuiltInType::UntypedAtomic) return f;
  if (code == BuiltInType::String) {
    ws(WhiteSpace::Preserve, false);
    return f;
  }
  if (code == BuiltInType::NormalizedString) {
    ws(WhiteSpace::Replace, false);
    return f;
  }
  ws(WhiteSpace::Collapse, true);
  if (code == BuiltInType::NmTokens || code == BuiltInType::IdRefs ||
      code == BuiltInType::Entities) {
    // These three are list types, for which a length counts items, so a minimum of 1 rules out the
    // empty list.
    LengthFacet m;
    m.value = 1;
    f.min_length = m;
    return f;
  }
  if (c == 28 || (c >= 29 && c <= 40)) {
    DigitsFacet d;
    d.value = 0;
    d.fixed = true;
    f.fraction_digits = d;
  }
  struct Bounds {
    BuiltInType code;
    const char* min;
    const char* max;
  };
  // Bounds are kept as text because BoundFacet holds literals, and text also carries values such
  // as 18446744073709551615 that no signed 64-bit number can. A null side is open: PositiveInteger
  // has the minimum 1 and no maximum.
  static constexpr Bounds kBounds[] = {
      {BuiltInType::NonPositiveInteger, nullptr, "0"},
      {BuiltInType::NegativeInteger, nullptr, "-1"},
      {BuiltInType::Long, "-9223372036854775808", "9223372036854775807"},
      {BuiltInType::Int, "-2147483648", "2147483647"},
      {BuiltInType::Short, "-32768", "32767"},
      {BuiltInType::Byte, "-128", "127"},
      {BuiltInType::NonNegativeInteger, "0", nullptr},
      {BuiltInType::UnsignedLong, "0", "18446744073709551615"},
      {BuiltInType::UnsignedInt, "0", "4294967295"},
      {BuiltInType::UnsignedShort, "0", "65535"},
      {BuiltInType::UnsignedByte, "0", "255"},
      {BuiltInType::PositiveInteger, "1", nullptr},
  };
  for (const auto& b : kBounds) {
    if (b.code != code) continue;
    if (b.min) {
      BoundFacet m;
      m.text = b.min;
      f.min_inclusive = m;
    }
    if (b.max) {
      BoundFacet m;
      m.text = b.max;
      f.max_inclusive = m;
    }
  }
  return f;
}

// Tells whether a QName or NOTATION is still held as plain text because its prefix was not
// resolved. For a list one such item is enough, and an empty list gives false. Union wrappers are
// looked through.
bool needs_qname_resolution(const TypedValue& value) {
  const TypedValue& v = value.unwrapped();
  if (v.kind == K::List) {
    for (const auto& item : v.as_list().items) {
      if (needs_qname_resolution(item)) return true;
    }
    return false;
  }
  return v.kind == K::String &&
         (v.builtin == BuiltInType::QName || v.builtin == BuiltInType::Notation);
}

// The counterpart of needs_qname_resolution: true when a value has been resolved to a namespace
// and local name. A list holding items of both sorts answers true to both functions.
bool contains_qname_value(const TypedValue& value) {
  const TypedValue& v = value.unwrapped();
  if (v.kind == K::List) {
    for (const auto& item : v.as_list().items) {
      if (contains_qname_value(item)) return true;
    }
    return false;
  }
  return v.kind == K::QName || v.kind == K::Notation;
}

// A name matches through its resolved key, or by its text against literals that came without
// bindings. The text route ignores the namespace, so plain_texts must not hold a literal whose
// bindings are known.
bool enumeration_contains_qname(const CompiledEnumeration& e, std::string_view text, bool notation,
                                std::optional<NameId> namespace_id, NameId local) {
  return e.qname_keys.count(QNameEnumKey{notation, namespace_id, local}) ||
         e.plain_texts.count(std::string(text));
}

namespace {

void add_enumeration_value(CompiledEnumeration& e, std::string text, TypedValue value) {
  // v refers into value, so the key has to be read before value is moved into the list below.
  const TypedValue& v = value.unwrapped();
  if (v.kind == K::QName || v.kind == K::Notation) {
    const auto& name = v.as_qname().qname.name;
    e.qname_keys.insert(QNameEnumKey{v.kind == K::Notation, name.namespace_id, name.local});
  }
  e.values.emplace_back(std::move(text), std::move(value));
}

// Tries the members in declared order and takes the first that accepts the text. A member without
// a type is passed over, and none is returned when no member fits.
std::optional<TypedValue> first_member_value(std::string_view text,
                                             const std::vector<std::optional<TypeKey>>& members,
                                             SchemaSet& set, const PrefixResolver* resolver) {
  for (const auto& m : members) {
    if (!m) continue;
    auto r = validate_simple_value(text, *m, set, resolver);
    if (r) return std::move(r->value);
  }
  return std::nullopt;
}

}  // namespace

// Turns the literals of an enumeration into values by validating them against the member types.
// One text can have several records with different bindings, for example "p:a" with p bound to two
// namespaces, and each record then adds its own value. A literal that fits no member adds nothing.
CompiledEnumeration build_union_enumeration(const EnumerationFacet& facet,
                                            const std::vector<std::optional<TypeKey>>& members,
                                            SchemaSet& set) {
  CompiledEnumeration e;
  for (const auto& text : facet.texts) {
    bool has_record = false;
    for (const auto& record : facet.values) {
      if (record.text != text) continue;
      has_record = true;
      BindingsResolver resolver(record.namespace_bindings, set.name_table);
      if (auto v = first_member_value(text, members, set, &resolver)) {
        add_enumeration_value(e, text, std::move(*v));
      }
    }
    // A literal with a record has been handled with its bindings. Validating it again without them
    // would add an unresolved twin that matches by text alone.
    if (has_record) continue;
    if (auto v = first_member_value(text, members, set, nullptr)) {
      // Without bindings a QName literal can be compared by its spelling only. Lists are left out
      // because their items are compared one at a time.
      if (v->kind != K::List && needs_qname_resolution(*v)) e.plain_texts.insert(text);
      add_enumeration_value(e, text, std::move(*v));
    }
  }
  return e;
}

// Gives null when the type has no enumeration or no definition. For a union it holds values as
// well as keys; for other types only keys and plain texts are filled, which serves QName and
// NOTATION values but no others.
std::shared_ptr<const CompiledEnumeration> compiled_enumeration(SchemaSet& set,
                                                                SimpleTypeKey type) {
  const auto facets = effective_facets(set, type);
  const SimpleTypeDef* def = set.simple_types.get(type);
  if (!facets->enumeration || !def) return nullptr;
  if (auto cached = set.enumeration_cache.find(type)) return cached;
  auto e = std::make_shared<CompiledEnumeration>();
  if (def->variety == Variety::Union) {
    *e = build_union_enumeration(*facets->enumeration, def->member_types, set);
  } else {
    const bool notation = is_notation_derived(set, type);
    std::unordered_set<std::string> carried;
    for (const auto& record : facets->enumeration->values) {
      carried.insert(record.text);
      // The local name is interned here because the result is cached. With a mere lookup, a
      // literal whose name no document had used yet would be left out and would stay missing once
      // the name appeared.
      if (auto key = literal_key(record.text, record.namespace_bindings, notation, set, true)) {
        e->qname_keys.insert(*key);
      }
    }
    for (const auto& text : facets->enumeration->texts) {
      // A text that has a record must match by namespace, so it is kept out of the plain texts.
      if (!carried.count(text)) e->plain_texts.insert(text);
    }
  }
  set.enumeration_cache.store(type, e);
  return e;
}

// Patterns see the name as written, prefix included, while the enumeration compares namespace and
// local name. A value "b:x" therefore equals the literal "a:x" when both prefixes stand for one
// namespace.
DiagnosticStatus check_resolved_qname_facets(std::string_view text, const QNameValue& record,
                                             bool notation, const FacetSet& facets,
                                             std::optional<SimpleTypeKey> type, SchemaSet& set) {
  const NormalizedText normalized = facets.white_space
                                        ? normalize_whitespace(text, facets.white_space->mode)
                                        : NormalizedText(text);
  if (auto s = match_patterns(facets.patterns, normalized.view()); !s) {
    return base::Err(from_violation(s.error()));
  }
  if (!facets.enumeration) return {};
  const auto& name = record.qname.name;
  // With a type the cached enumeration decides. Without one, as when a complex type's own facets
  // are applied, the literals are resolved one by one below.
  if (type) {
    if (auto e = compiled_enumeration(set, *type)) {
      if (enumeration_contains_qname(*e, text, notation, name.namespace_id, name.local)) return {};
      return base::Err(from_violation(FacetViolation::enumeration(std::string(text))));
    }
  }
  bool any_record_has_text = false;
  for (const auto& literal : facets.enumeration->values) {
    // This is noted before the keys are compared, so that a literal with the same spelling but
    // another namespace still blocks the match by text after the loop.
    if (literal.text == text) any_record_has_text = true;
    auto key = literal_key(literal.text, literal.namespace_bindings, notation, set, false);
    if (key && key->local == name.local && key->namespace_id == name.namespace_id) return {};
  }
  if (facets.enumeration->texts.count(std::string(text)) && !any_record_has_text) return {};
  return base::Err(from_violation(FacetViolation::enumeration(std::string(text))));
}

namespace {

// Gives a copy of the facets without their NaN bounds, for the value NaN under XSD 1.0, or none
// when the facets can be used unchanged. An inclusive NaN bound admits NaN itself, which an
// ordinary ordered comparison would refuse.
std::optional<FacetSet> exempt_nan_bounds(BuiltInType code, std::string_view normalized,
                                          const FacetSet& facets) {
  if (code != BuiltInType::Float && code != BuiltInType::Double) return std::nullopt;
  if (normalized != "NaN") return std::nullopt;
  const auto is_nan = [](const std::optional<BoundFacet>& b) {
    return b && normalize_whitespace(b->text, WhiteSpace::Collapse).view() == "NaN";
  };
  // An inclusive NaN bound has to be present for the exemption to apply; exclusive ones alone do
  // not grant it. Once it applies, NaN bounds of either sort are dropped and the others stay: with
  // minInclusive NaN and maxInclusive 5, the 5 is still checked.
  if (!is_nan(facets.min_inclusive) && !is_nan(facets.max_inclusive)) return std::nullopt;
  FacetSet reduced = facets;
  for (auto* b : {&reduced.min_inclusive, &reduced.max_inclusive, &reduced.min_exclusive,
                  &reduced.max_exclusive}) {
    if (*b && normalize_whitespace((*b)->text, WhiteSpace::Collapse).view() == "NaN") b->reset();
  }
  return reduced;
}

// -1, 0, 1, or -2 (not comparable), with the year before 0001 being -0001.
int compare_with_bound(const TypedValue& v, std::string_view text, BuiltInType code,
                       std::string_view bound_text) {
  auto bound = parse_with_builtin(code, bound_text);
  // A bound that cannot be parsed counts as not comparable, which the callers treat as a
  // violation.
  if (!bound || !is_atomic_kind(bound->kind)) return -2;
  return static_cast<int>(compare_values(true, v, text, *bound, bound_text));
}

// Checks the bounds and enumeration that validate_builtin_value withheld from the datatype. A
// result of -2 fails a bound of any kind. Equality, 0, passes an inclusive bound and fails an
// exclusive one, which is why the exclusive tests ask for exactly 1 or -1.
DiagnosticStatus check_xsd10_bounds(const TypedValue& v, std::string_view text, BuiltInType code,
                                    const FacetSet& f) {
  if (!is_atomic_kind(v.kind)) return {};
  using FK = FacetViolation::Kind;
  const auto fail = [&](FK kind, const BoundFacet& b) {
    return base::Err(
        from_violation(FacetViolation::bound_violation(kind, std::string(text), b.text)));
  };
  if (f.min_inclusive) {
    const int c = compare_with_bound(v, text, code, f.min_inclusive->text);
    if (c == -1 || c == -2) return fail(FK::MinInclusive, *f.min_inclusive);
  }
  if (f.max_inclusive) {
    const int c = compare_with_bound(v, text, code, f.max_inclusive->text);
    if (c == 1 || c == -2) return fail(FK::MaxInclusive, *f.max_inclusive);
  }
  if (f.min_exclusive && compare_with_bound(v, text, code, f.min_exclusive->text) != 1) {
    return fail(FK::MinExclusive, *f.min_exclusive);
  }
  if (f.max_exclusive && compare_with_bound(v, text, code, f.max_exclusive->text) != -1) {
    return fail(FK::MaxExclusive, *f.max_exclusive);
  }
  if (f.enumeration) {
    for (const auto& literal : f.enumeration->texts) {
      // Literals are compared by value, so another spelling of the same moment matches. One that
      // cannot be parsed yields -2 and is passed over.
      if (compare_with_bound(v, text, code, literal) == 0) return {};
    }
    return base::Err(from_violation(FacetViolation::enumeration(std::string(text))));
  }
  return {};
}

}  // namespace

// Finds the built-in type behind the key and its effective facets, then takes one of two ways. A
// QName or NOTATION with a bound prefix is resolved and checked by name; other values go to the
// datatype, after some facets have been set aside for XSD 1.0.
SimpleValueResult validate_builtin_value(std::string_view text, SimpleTypeKey type, SchemaSet& set,
                                         const PrefixResolver* resolver, KeepNormalized keep,
                                         ValueOctets octets) {
  (void)builtin_types(set);
  const auto code = builtin_code_of(set, type);
  // A type with no built-in type in its chain, or with one of the two most general ones, accepts
  // the text as untyped before facets are looked at.
  if (!code || *code == BuiltInType::AnySimpleType || *code == BuiltInType::AnyAtomicType) {
    return untyped(text);
  }
  const Datatype* dt = datatype_for(*code);
  if (!dt) {
    return base::Err(
        diagnostic("No validator for type code " + std::string(builtin_display_name(*code)),
                   "cvc-datatype-valid"));
  }
  const auto facets = effective_facets(set, type);
  // The effective facets include those of the base types, so an enumeration inherited from further
  // up also satisfies this rule.
  if (*code == BuiltInType::Notation && !facets->enumeration) {
    return base::Err(diagnostic(
        "xs:NOTATION cannot be used directly for instance validation; only datatypes derived "
        "from NOTATION by restriction with an enumeration facet are permitted (\u00A73.2)",
        "cvc-datatype-valid"));
  }
  // Without a resolver, or when the prefix turns out to be unbound, control goes on to the general
  // path and no resolved name is built. Callers then detect this with needs_qname_resolution.
  if (resolver && (*code == BuiltInType::QName || *code == BuiltInType::Notation)) {
    auto parsed = dt->parse(text);
    if (!parsed) return base::Err(from_value_error(parsed.error()));
    const std::string canonical = canonical_string(*parsed);
    const auto colon = canonical.find(':');
    // "p:a" splits into p and a. A name without a colon gives an empty prefix, which is still
    // passed to the resolver so that it can answer for the default namespace.
    const std::string_view prefix = colon == std::string::npos
                                        ? std::string_view()
                                        : std::string_view(canonical).substr(0, colon);
    const std::string_view local = colon == std::string::npos
                                       ? std::string_view(canonical)
                                       : std::string_view(canonical).substr(colon + 1);
    const PrefixResolution r = resolver->resolve_prefix(prefix);
    if (r.result != PrefixResolution::Unbound) {
      PrefixedQName q;
      // Names are compared by id, so the local name must be interned before the facet check can
      // match it against enumeration keys.
      q.name.local = intern(set.name_table, local);
      if (r.result == PrefixResolution::Namespace) q.name.namespace_id = r.namespace_id;
      if (!prefix.empty()) q.prefix = intern(set.name_table, prefix);
      auto record = qname_value(q, set.name_table);
      const bool notation = *code == BuiltInType::Notation;
      if (auto s = check_resolved_qname_facets(canonical, *record, notation, *facets, type, set);
          !s) {
        return base::Err(s.error());
      }
      TypedValue v = TypedValue::qname(notation ? K::Notation : K::QName, std::move(record), *code);
      v.type_key = type;
      // The canonical text is returned here whatever keep says, so a caller that did not ask for
      // it may still receive it.
      return ValidatedValue{canonical, std::move(v), std::nullopt};
    }
  }
  // A whiteSpace facet on the type or its bases takes precedence over the datatype's own mode.
  const WhiteSpace mode = facets->white_space ? facets->white_space->mode : dt->white_space();
  const bool xsd10 = set.xsd_version == XsdVersion::V1_0;
  // These four types carry a year. XSD 1.0 has no year 0, so comparisons across the start of the
  // era need the separate check further down.
  const bool dated_bounds = xsd10 &&
                            (*code == BuiltInType::DateTime || *code == BuiltInType::Date ||
                             *code == BuiltInType::GYearMonth || *code == BuiltInType::GYear) &&
                            (has_bounds(*facets) || facets->enumeration);
  const bool floating = xsd10 && (*code == BuiltInType::Float || *code == BuiltInType::Double);
  // The normalized text only where it is read: a long value is not copied for nothing.
  std::optional<NormalizedText> normalized;
  if (keep == KeepNormalized::Yes || dated_bounds || floating) {
    normalized.emplace(normalize_whitespace(text, mode));
  }
  const FacetSet* chosen = facets.get();
  // Owns the trimmed copy that chosen may point to, so it has to stay in scope until the value has
  // been checked.
  std::optional<FacetSet> reduced;
  bool deferred_bounds = false;
  if (dated_bounds) {
    // The two ways of counting years differ only before year 1. If the value, its bounds and its
    // literals are all positive, the datatype's own comparison is right and nothing is deferred.
    bool negative = starts_with_minus(normalized->view());
    for (const auto* b : {&facets->min_inclusive, &facets->max_inclusive, &facets->min_exclusive,
                          &facets->max_exclusive}) {
      if (*b && starts_with_minus((*b)->text)) negative = true;
    }
    if (facets->enumeration) {
      for (const auto& t : facets->enumeration->texts) negative = negative || starts_with_minus(t);
    }
    if (negative) {
      // Bounds and enumeration are removed from the copy, while patterns and the remaining facets
      // stay for the datatype to check. A value that breaks both a pattern and a bound is thus
      // reported for the pattern.
      reduced = *facets;
      reduced->min_inclusive.reset();
      reduced->max_inclusive.reset();
      reduced->min_exclusive.reset();
      reduced->max_exclusive.reset();
      reduced->enumeration.reset();
      chosen = &*reduced;
      deferred_bounds = true;
    }
  }
  // The floating types and the dated types have different codes, so this cannot overwrite a copy
  // made just above.
  if (floating) {
    if (auto nan = exempt_nan_bounds(*code, normalized->view(), *facets)) {
      reduced = std::move(*nan);
      chosen = &*reduced;
    }
  }
  // Emptiness is judged on the full set, not on the trimmed copy. A null pointer means that there
  // are no facets, which check accepts directly and validate replaces with a plain parse.
  const FacetSet* checked = facet_set_is_empty(*facets) ? nullptr : chosen;
  auto value = octets == ValueOctets::Unread ? dt->check(text, checked)
               : checked                     ? dt->validate(text, *checked)
                                             : dt->parse(text);
  if (!value) return base::Err(from_value_error(value.error()));
  // A type key set by the datatype is kept; otherwise the value is marked with the type it was
  // validated against.
  if (!value->type_key) value->type_key = type;
  if (xsd10) {
    const TypedValue& v = *value;
    if ((v.kind == K::DateTime || v.kind == K::Date || v.kind == K::GYearMonth ||
         v.kind == K::GYear) &&
        v.as_date_time().year == 0) {
      return base::Err(diagnostic("Year 0000 is not a valid XSD 1.0 lexical form (value '" +
                                      excerpt(text) + "'); use '-0001' for 1 BCE",
                                  "cvc-datatype-valid"));
    }
    // "+INF" came in with XSD 1.1 and stands for the same value as "INF", so the parsed number
    // cannot tell them apart and the text has to be examined.
    if ((v.kind == K::Float || v.kind == K::Double) &&
        normalize_whitespace(text, WhiteSpace::Collapse).view() == "+INF") {
      return base::Err(diagnostic(
          "'+INF' is not a valid XSD 1.0 float/double lexical form (value '" + excerpt(text) + "')",
          "cvc-datatype-valid"));
    }
    // The original facets are passed, since the copy has lost its bounds. Deferral requires
    // dated_bounds, which also filled normalized, so the dereference holds.
    if (deferred_bounds) {
      if (auto s = check_xsd10_bounds(v, normalized->view(), *code, *facets); !s)
        return base::Err(s.error());
    }
  }
  std::optional<std::string> kept;
  // Asking to keep the text is one of the conditions that filled normalized above.
  if (keep == KeepNormalized::Yes) kept = normalized->str();
  return ValidatedValue{std::move(kept), std::move(*value), std::nullopt};
}

// Length facets count items, so "a b c" has length 3. Patterns are matched against the whole list
// text, and the enumeration is compared item by item unless equal text already settles it.
DiagnosticStatus check_list_facets(const FacetSet& facets, std::string_view list_text,
                                   const std::vector<TypedValue>& items, TypeKey item_type,
                                   SchemaSet& set) {
  if (auto s = check_length_facets(facets, items.size(), "list"); !s) {
    return base::Err(from_violation(s.error()));
  }
  const NormalizedText pattern_text =
      facets.white_space ? normalize_whitespace(list_text, facets.white_space->mode)
                         : NormalizedText(list_text);
  if (auto s = match_patterns(facets.patterns, pattern_text.view()); !s) {
    return base::Err(from_violation(s.error()));
  }
  if (!facets.enumeration) return {};
  bool any_resolved = false, any_unresolved = false;
  for (const auto& item : items) {
    any_resolved = any_resolved || contains_qname_value(item);
    any_unresolved = any_unresolved || needs_qname_resolution(item);
  }
  // Equal text is proof enough unless the list has resolved names and no unresolved ones. In that
  // case the same spelling may stand for other namespaces, and the literals must be resolved with
  // their own bindings.
  const bool fast_path = !(any_resolved && !any_unresolved);
  if (fast_path && facets.enumeration->texts.count(std::string(list_text))) return {};
  for (const auto& literal : facets.enumeration->texts) {
    // A literal is tried once for each record carrying its text, under that record's bindings.
    // Without any record it is tried a single time with no resolver.
    bool had_record = false;
    for (const auto& record : facets.enumeration->values) {
      if (record.text != literal) continue;
      had_record = true;
      BindingsResolver resolver(record.namespace_bindings, set.name_table);
      if (list_enumeration_matches(literal, items, list_text, item_type, set, &resolver)) return {};
    }
    if (!had_record &&
        list_enumeration_matches(literal, items, list_text, item_type, set, nullptr)) {
      return {};
    }
  }
  return base::Err(from_violation(FacetViolation::enumeration(std::string(list_text))));
}

// Validates the literal's tokens against the item type and compares values in order, so "01 2"
// equals "1 2" for integer items. A token that is not valid for the item type makes the literal
// fail to match and raises no error.
bool list_enumeration_matches(std::string_view literal, const std::vector<TypedValue>& items,
                              std::string_view list_text, TypeKey item_type, SchemaSet& set,
                              const PrefixResolver* resolver) {
  const auto collapsed = normalize_whitespace(literal, WhiteSpace::Collapse);
  std::vector<std::string_view> tokens, text_tokens;
  const auto split = [](std::string_view s, std::vector<std::string_view>& out) {
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
      const std::size_t start = i;
      while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
      if (i > start) out.push_back(s.substr(start, i - start));
    }
  };
  split(collapsed.view(), tokens);
  split(list_text, text_tokens);
  // Compared before any token is validated; the loop below relies on both having the same length
  // when it indexes items.
  if (tokens.size() != items.size()) return false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    auto r = validate_simple_value(tokens[i], item_type, set, resolver);
    if (!r) return false;
    // The list text may split into fewer tokens than there are items, and an empty spelling then
    // stands in instead of a read past the end.
    const std::string_view item_text = i < text_tokens.size() ? text_tokens[i] : std::string_view();
    if (!values_equal_lexical(r->value.unwrapped(), tokens[i], items[i], item_text)) return false;
  }
  return true;
}

// Applies a union's facets to the member value that was chosen. Patterns are matched against the
// collapsed text, while the enumeration is compared by name, by value or by canonical text,
// depending on what the member is.
DiagnosticStatus check_union_facets(const FacetSet& facets, SimpleTypeKey union_key,
                                    std::string_view text, const TypedValue& member,
                                    const std::vector<std::optional<TypeKey>>& members,
                                    SchemaSet& set) {
  const std::string c = canonical_string(member);
  const std::string t = normalize_whitespace(text, WhiteSpace::Collapse).str();
  const NormalizedText pattern_text = facets.white_space
                                          ? normalize_whitespace(t, facets.white_space->mode)
                                          : NormalizedText(std::string_view(t));
  if (auto s = match_patterns(facets.patterns, pattern_text.view()); !s) {
    return base::Err(from_violation(s.error()));
  }
  if (!facets.enumeration) return {};
  if (member.unwrapped().kind == K::List || !needs_qname_resolution(member)) {
    std::shared_ptr<const CompiledEnumeration> cached;
    // A null key says that the facets are not the union's own. The cached enumeration would then
    // belong to other facets, so one is built here for this call.
    if (!union_key.is_null()) cached = compiled_enumeration(set, union_key);
    CompiledEnumeration local;
    if (!cached) local = build_union_enumeration(*facets.enumeration, members, set);
    const CompiledEnumeration& e = cached ? *cached : local;
    const TypedValue& v = member.unwrapped();
    if (v.kind == K::QName || v.kind == K::Notation) {
      const auto& name = v.as_qname().qname.name;
      if (enumeration_contains_qname(e, c, v.kind == K::Notation, name.namespace_id, name.local))
        return {};
    } else {
      // The text goes along with each value, because values_equal_lexical takes the spelling of
      // both sides.
      for (const auto& [literal, value] : e.values) {
        if (values_equal_lexical(value, literal, v, t)) return {};
      }
    }
  } else {
    // An unresolved name has no namespace to compare, so the literals are parsed by the member's
    // built-in type and compared as canonical text. Literals that do not parse are passed over.
    for (const auto& literal : facets.enumeration->texts) {
      auto parsed = parse_with_builtin(member.unwrapped().builtin, literal);
      if (parsed && canonical_string(*parsed) == c) return {};
    }
  }
  return base::Err(from_violation(FacetViolation::enumeration(c)));
}

// Checks the union's facets while the member value is still in place, then moves it into a union
// wrapper. The result also records which member type was chosen.
SimpleValueResult finish_union_value(std::string_view text, SimpleTypeKey union_key,
                                     ValidatedValue member_result, TypeKey member_type,
                                     SchemaSet& set) {
  const auto facets = effective_facets(set, union_key);
  if (!facet_set_is_empty(*facets)) {
    const SimpleTypeDef* def = set.simple_types.get(union_key);
    if (auto s = check_union_facets(*facets, union_key, text, member_result.value,
                                    def ? def->member_types : kNoMembers, set);
        !s) {
      return base::Err(s.error());
    }
  }
  TypedValue boxed = std::move(member_result.value);
  // A value that came without a type key takes the key of its member type, so that its type can
  // still be found. The field holds simple keys, hence it is cleared for a complex member.
  if (!boxed.type_key || boxed.type_key->is_null()) {
    if (member_type.is_simple()) {
      boxed.type_key = member_type.simple_key();
    } else {
      boxed.type_key.reset();
    }
  }
  TypedValue wrapper = TypedValue::union_of(std::move(boxed), union_key);
  return ValidatedValue{std::move(member_result.normalized), std::move(wrapper), member_type};
}

// Applies a complex type's own facets to a value that its inner type has already accepted. The
// checks depend on the kind of value; a list or union whose definition cannot be found falls
// through to the later cases, with the plain string check last.
DiagnosticStatus check_facets_on_value(std::string_view text, const TypedValue& value,
                                       const FacetSet& facets, SchemaSet& set) {
  const auto to_diag = [](const ValueError& e) { return base::Err(from_value_error(e)); };
  if (value.kind == K::List && value.type_key) {
    const SimpleTypeDef* def = set.simple_types.get(*value.type_key);
    if (def && def->variety == Variety::List && def->item_type) {
      return check_list_facets(facets, normalize_whitespace(text, WhiteSpace::Collapse).view(),
                               value.as_list().items, *def->item_type, set);
    }
  }
  if (value.kind == K::Union && value.type_key) {
    if (const SimpleTypeDef* def = set.simple_types.get(*value.type_key)) {
      // The null key keeps these facets apart from the union's cached enumeration, which was built
      // from other literals.
      return check_union_facets(facets, SimpleTypeKey{}, text, value.member(), def->member_types,
                                set);
    }
  }
  if (value.kind == K::QName || value.kind == K::Notation) {
    // No type is given, so the literals are taken from these facets and not from the enumeration
    // cached for the value's type.
    return check_resolved_qname_facets(normalize_whitespace(text, WhiteSpace::Collapse).view(),
                                       value.as_qname(), value.kind == K::Notation, facets,
                                       std::nullopt, set);
  }
  if (is_atomic_kind(value.kind)) {
    if (const Datatype* dt = datatype_for(value.builtin)) {
      const FacetSet* chosen = &facets;
      std::optional<FacetSet> reduced;
      if (set.xsd_version == XsdVersion::V1_0) {
        const WhiteSpace mode = facets.white_space ? facets.white_space->mode : dt->white_space();
        // Here the exemption covers NaN bounds in the restriction itself; validate_builtin_value
        // has dealt with those of the inner type.
        reduced = exempt_nan_bounds(value.builtin, normalize_whitespace(text, mode).view(), facets);
        if (reduced) chosen = &*reduced;
      }
      // The text is parsed again because the datatype checks facets while validating. The new
      // value is dropped and only its error is used.
      auto r = dt->validate(text, *chosen);
      if (!r) return to_diag(r.error());
      return {};
    }
  }
  if (auto s = check_string_facets(facets, text); !s) return base::Err(from_violation(s.error()));
  return {};
}

// The entry point for any type, and recursive. Complex types with simple content pass the text to
// their inner type, lists validate their items and unions their members, until
// validate_builtin_value handles the atomic ones.
SimpleValueResult validate_simple_value(std::string_view text, TypeKey type, SchemaSet& set,
                                        const PrefixResolver* resolver, KeepNormalized keep,
                                        ValueOctets octets) {
  if (type.is_complex()) {
    const ComplexTypeDef* def = set.complex_types.get(type.complex_key());
    if (!def) return base::Err(diagnostic("Complex type definition not found", "cvc-simple-type"));
    const auto* simple = std::get_if<SimpleContent>(&def->content);
    // Facets count only when the simple content is a restriction; for an extension the inner type
    // decides alone.
    const FacetSet* own = simple && simple->derivation_method == DerivationMethod::Restriction
                              ? &simple->facets
                              : nullptr;
    // An explicit simple content type goes before the base type. With neither, the text is
    // accepted as untyped.
    const std::optional<TypeKey> inner_type =
        def->simple_content_type ? def->simple_content_type : def->base_type;
    if (!inner_type) return untyped(text);
    // The own facets are checked on the normalized text, which the inner type then hands back.
    const bool own_facets = own && !facet_set_is_empty(*own);
    // Holds the characters that inner_text may refer to, so it must live as long as that view is
    // used.
    std::optional<NormalizedText> normalized_here;
    std::string_view inner_text = text;
    if (own && own->white_space) {
      normalized_here.emplace(normalize_whitespace(text, own->white_space->mode));
      inner_text = normalized_here->view();
    }
    // Own facets are checked afterwards against the normalized text and the complete value, so
    // both are requested from the inner type even if the caller wanted neither.
    SimpleValueResult inner = validate_simple_value(inner_text, *inner_type, set, resolver,
                                                    own_facets ? KeepNormalized::Yes : keep,
                                                    own_facets ? ValueOctets::Read : octets);
    if (!inner) return inner;
    if (own_facets) {
      // Some results, such as untyped ones, bring no normalized text; the text given to the inner
      // type is used then.
      const std::string_view check_text = inner->normalized ? *inner->normalized : inner_text;
      if (auto s = check_facets_on_value(check_text, inner->value, *own, set); !s) {
        return base::Err(s.error());
      }
    }
    // The text may have been requested just for the facet check above, so it is removed again for
    // a caller that did not ask for it.
    if (keep == KeepNormalized::No) {
      inner->normalized.reset();
    } else if (!inner->normalized && normalized_here) {
      inner->normalized = normalized_here->str();
    }
    return inner;
  }
  const SimpleTypeKey key = type.simple_key();
  const SimpleTypeDef* def = set.simple_types.get(key);
  if (!def) return base::Err(diagnostic("Simple type definition not found", "cvc-simple-type"));
  switch (def->variety) {
    case Variety::Atomic:
      return validate_builtin_value(text, key, set, resolver, keep, octets);
    case Variety::List: {
      if (!def->item_type) {
        // A named item type that was not resolved is an error with the name as its message. With
        // no name to report, the list is accepted as untyped text.
        if (const QName* name = type_name(def->item_ref)) {
          return base::Err(diagnostic(
              expanded_name(set.name_table, name->namespace_id, name->local), "src-resolve"));
        }
        return untyped(text);
      }
      const TypeKey item_type = *def->item_type;
      // Collapsing leaves single spaces between items and none at the ends, so a search for one
      // space is enough to split. " a  b " becomes "a b", with tokens starting at 0 and 2; start
      // then moves to 4, past the length 3, and the loop ends. Empty text gives no items.
      const std::string collapsed = normalize_whitespace(text, WhiteSpace::Collapse).str();
      std::vector<TypedValue> items;
      std::size_t start = 0;
      while (start < collapsed.size()) {
        std::size_t end = collapsed.find(' ', start);
        if (end == std::string::npos) end = collapsed.size();
        auto r = validate_simple_value(std::string_view(collapsed).substr(start, end - start),
                                       item_type, set, resolver, KeepNormalized::No);
        // The first bad item ends the list, and its error becomes the error of the whole value.
        if (!r) return r;
        // A union wrapper around an item is taken off, so the list holds the member values
        // themselves.
        items.push_back(TypedValue(r->value.unwrapped()));
        start = end + 1;
      }
      BuiltInType item_code = BuiltInType::UntypedAtomic;
      if (item_type.is_simple()) {
        item_code =
            builtin_code_of(set, item_type.simple_key()).value_or(BuiltInType::UntypedAtomic);
      }
      const auto facets = effective_facets(set, key);
      // Facets come after the items, because length and enumeration need the finished values.
      if (!facet_set_is_empty(*facets)) {
        if (auto s = check_list_facets(*facets, collapsed, items, item_type, set); !s) {
          return base::Err(s.error());
        }
      }
      const BuiltInType list_code = builtin_code_of(set, key).value_or(BuiltInType::NoBuiltIn);
      // The three built-in list types are recorded under their own code. Other lists, including
      // those of a user's making, carry the code of their items.
      const bool builtin_list = list_code == BuiltInType::NmTokens ||
                                list_code == BuiltInType::IdRefs ||
                                list_code == BuiltInType::Entities;
      TypedValue list =
          TypedValue::list(std::move(items), item_code, builtin_list ? list_code : item_code);
      list.type_key = key;
      std::optional<std::string> kept;
      if (keep == KeepNormalized::Yes) kept = collapsed;
      return ValidatedValue{std::move(kept), std::move(list), std::nullopt};
    }
    case Variety::Union: {
      std::optional<std::pair<ValidatedValue, TypeKey>> fallback;
      // The first member that accepts the text wins, except that a name left unresolved despite a
      // resolver is put aside. For a union of QName and string, "p:a" with p unbound can so become
      // a string instead of half a name.
      for (const auto& member : def->member_types) {
        if (!member) continue;
        auto r = validate_simple_value(text, *member, set, resolver, keep);
        if (!r) continue;
        if (!resolver || !needs_qname_resolution(r->value)) {
          // The choice is final at this point: if the union's own facets then reject the value,
          // the later members are not tried.
          return finish_union_value(text, key, std::move(*r), *member, set);
        }
        if (!fallback) fallback.emplace(std::move(*r), *member);
      }
      // An unresolved name is used after all when no other member accepted the text; the earliest
      // one was kept.
      if (fallback)
        return finish_union_value(text, key, std::move(fallback->first), fallback->second, set);
      return base::Err(
          diagnostic("Value '" + excerpt(text) + "' does not match any member type of the union",
                     "cvc-simple-type"));
    }
  }
  return untyped(text);
}

// Validates a default or fixed value with the namespace bindings recorded for the place it was
// written. Without recorded bindings no resolver is passed and prefixes stay unresolved. The
// reason for a failure is dropped, as the caller learns only that there is no value.
std::optional<ValidatedValue> validate_constraint_value(SchemaSet& set,
                                                        const ValueConstraintSource& source,
                                                        std::string_view text, TypeKey type) {
  const auto it = set.namespace_bindings.find(source);
  std::optional<BindingsResolver> resolver;
  if (it != set.namespace_bindings.end()) resolver.emplace(it->second, set.name_table);
  auto r = validate_simple_value(text, type, set, resolver ? &*resolver : nullptr);
  if (!r) return std::nullopt;
  return std::move(*r);
}

bool check_value_constraint(SchemaSet& set, const ValueConstraintSource& source,
                            std::string_view text, TypeKey type) {
  auto v = validate_constraint_value(set, source, text, type);
  if (!v) return false;
  // A value can be valid and still contain a name whose prefix is not bound. That is refused when
  // bindings were recorded for the source; without them the prefix cannot be judged and the value
  // passes.
  return !(set.namespace_bindings.count(source) && needs_qname_resolution(v->value));
}

// Gives both values resolved, each under its own bindings, so that they can be compared by
// namespace instead of by prefix. If bindings or the type are missing, the type is no QName or
// NOTATION, or either side stays unresolved, there is no pair.
std::optional<std::pair<TypedValue, TypedValue>> resolve_qname_constraints(
    std::string_view text_a, const NamespaceBindings* bindings_a, std::string_view text_b,
    const NamespaceBindings* bindings_b, std::optional<TypeKey> type, SchemaSet& set) {
  if (!bindings_a || !bindings_b || !type || !is_qname_or_notation_type(*type, set)) {
    return std::nullopt;
  }
  BindingsResolver ra(*bindings_a, set.name_table), rb(*bindings_b, set.name_table);
  auto a = validate_simple_value(text_a, *type, set, &ra);
  if (!a || !contains_qname_value(a->value)) return std::nullopt;
  auto b = validate_simple_value(text_b, *type, set, &rb);
  if (!b || !contains_qname_value(b->value)) return std::nullopt;
  return std::make_pair(std::move(a->value), std::move(b->value));
}

// Failures are cached as well as values. The key does not name the schema set, so one cache must
// serve a single set.
SimpleValueResult ConstantValueCache::validate(SchemaSet& set,
                                               const std::optional<ValueConstraintSource>& source,
                                               std::string_view text, TypeKey type) {
  // The text goes last, after "|", because it may contain any character while the parts before it
  // are numbers and colons. Tag 0, index 7, version 1, document 2, offset 40 and text "x" give
  // "0:7:1:2:40|x". The source is included because equal text may resolve differently elsewhere.
  std::string key = std::to_string(static_cast<int>(type.tag)) + ":" + std::to_string(type.index) +
                    ":" + std::to_string(type.version) + ":";
  if (source) key += std::to_string(source->document) + ":" + std::to_string(source->offset);
  key += '|';
  key += text;
  {
    // The lock is released before validation, which can take long, so other threads can go on
    // reading. Two threads may then work out the same entry at once.
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  }
  std::optional<BindingsResolver> resolver;
  if (source) {
    if (auto it = set.namespace_bindings.find(*source); it != set.namespace_bindings.end()) {
      resolver.emplace(it->second, set.name_table);
    }
  }
  SimpleValueResult r = validate_simple_value(text, type, set, resolver ? &*resolver : nullptr);
  std::lock_guard lock(mutex_);
  // If another thread stored this key in the meantime, emplace keeps that entry. The result is
  // copied in, since it is still returned below.
  entries_.emplace(std::move(key), r);
  return r;
}

}  // namespace corvel
