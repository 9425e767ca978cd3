// Simple values in the instance: capacity notes, IDs and IDREFs, ENTITY values, QName values
// resolved against the instance's bindings, and fixed-value comparison.
#include "validation/values.hpp"

#include "corvel/schema/derivation/attribute_wildcard.hpp"
#include "corvel/types/canonical_form.hpp"
#include "corvel/types/simple_value.hpp"
#include "corvel/types/value_equality.hpp"

namespace corvel::validation {
namespace {

// Turns QName and NOTATION values held as text into resolved names, compares values with fixed
// values, and records what simple values mean for a whole document: capacity warnings, IDs, IDREFs
// and undeclared entities. The free functions hand back new values and leave their input as it
// was, with the name table as the shared store behind resolved names. The ValidatorImpl methods
// instead write to validator state: warnings, the ID map, the queue of unresolved IDREFs and the
// reported errors. Most of them look through a union wrapper first, and the resolvers put it back
// where the caller needs the declared type.
bool is_qname_code(BuiltInType b) { return b == BuiltInType::QName || b == BuiltInType::Notation; }

// The kind says how the value is stored, the builtin code what it is. A String with a QName or
// NOTATION code is still unresolved; resolved_qname changes the kind, so a second pass skips the
// value.
bool held_as_text(const TypedValue& v) {
  return v.kind == TypedValueKind::String && is_qname_code(v.builtin);
}

TypedValue resolved_qname(const TypedValue& original, const PrefixedQName& q, NameTable& table) {
  const TypedValueKind kind =
      original.builtin == BuiltInType::Notation ? TypedValueKind::Notation : TypedValueKind::QName;
  TypedValue r = TypedValue::qname(kind, qname_value(q, table), original.builtin);
  // The factory is not given the type key, so it is copied over here; without this the result
  // would lose the type the original was validated against.
  r.type_key = original.type_key;
  return r;
}

TypedValue rewrap(const TypedValue& wrapper, TypedValue inner) {
  TypedValue w = TypedValue::union_of(std::move(inner), wrapper.type_key);
  w.builtin = wrapper.builtin;
  return w;
}

}  // namespace

// Unions are handled by recursion: the member is resolved, then wrapped again with the union's own
// type key and builtin code. A value that is neither a union nor a list gives Nothing.
QNameResolution resolve_qname_list_items(const TypedValue& value, const NamespaceBindings& bindings,
                                         NameTable& table) {
  if (value.kind == TypedValueKind::Union) {
    QNameResolution inner = resolve_qname_list_items(value.member(), bindings, table);
    if (inner.kind == QNameResolution::Kind::Resolved) {
      inner.value = rewrap(value, std::move(*inner.value));
    }
    return inner;
  }
  QNameResolution r;
  if (value.kind != TypedValueKind::List) return r;
  const ListValue& list = value.as_list();
  // Stays empty until the first item resolves, so a list with nothing to resolve is never copied
  // and the result is Nothing.
  std::optional<std::vector<TypedValue>> items;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const TypedValue& item = list.items[i];
    if (!held_as_text(item)) continue;
    auto q = resolve_lexical_qname(item.as_text(), bindings, table);
    if (!q) {
      if (q.error().kind == QNameError::UndefinedPrefix) {
        // One unbound prefix decides the whole list: with 'a:x b:y' and only a bound, the result
        // is UndefinedPrefix with 'b', and the resolved a:x is dropped.
        r.kind = QNameResolution::Kind::UndefinedPrefix;
        r.prefix = q.error().text;
        return r;
      }
      // Other lexical errors leave this item as text and do not stop the rest of the list.
      continue;
    }
    if (!items) items = list.items;
    (*items)[i] = resolved_qname(item, *q, table);
  }
  if (!items) return r;
  TypedValue out = TypedValue::list(std::move(*items), list.item_type, value.builtin);
  out.type_key = value.type_key;
  r.kind = QNameResolution::Kind::Resolved;
  r.value = std::move(out);
  return r;
}

// A list resolves each item from the item's own text, while an atomic value is resolved from the
// text argument, so text must belong to this value. Null bindings give Nothing.
QNameResolution resolve_value_qnames(SchemaSet& set, const std::optional<TypedValue>& value,
                                     std::string_view text, const NamespaceBindings* bindings) {
  QNameResolution r;
  if (!value || !needs_qname_resolution(*value)) return r;
  const TypedValue& inner = value->unwrapped();
  if (inner.kind == TypedValueKind::List) {
    if (!bindings) return r;
    // Passes the value with its union wrapper, not inner, so that the callee can restore the
    // wrapper.
    return resolve_qname_list_items(*value, *bindings, set.name_table);
  }
  if (!held_as_text(inner) || !bindings) return r;
  auto q = resolve_lexical_qname(text, *bindings, set.name_table);
  if (!q) {
    if (q.error().kind == QNameError::UndefinedPrefix) {
      r.kind = QNameResolution::Kind::UndefinedPrefix;
      r.prefix = q.error().text;
    }
    return r;
  }
  TypedValue resolved = resolved_qname(inner, *q, set.name_table);
  r.kind = QNameResolution::Kind::Resolved;
  r.value = value->kind == TypedValueKind::Union ? rewrap(*value, std::move(resolved))
                                                 : std::move(resolved);
  return r;
}

// Unlike resolve_value_qnames, this returns the bare value without its union wrapper, and an
// undefined prefix gives nullopt just like a value that needs no resolution.
std::optional<TypedValue> resolve_key_qname(const std::optional<TypedValue>& value,
                                            std::string_view text,
                                            const NamespaceBindings* bindings, NameTable& table) {
  if (!value || !bindings) return std::nullopt;
  const TypedValue& inner = value->unwrapped();
  if (!held_as_text(inner)) return std::nullopt;
  auto q = resolve_lexical_qname(text, *bindings, table);
  if (!q) return std::nullopt;
  return resolved_qname(inner, *q, table);
}

bool value_matches_fixed(std::string_view text, const TypedValue& value, std::string_view fixed,
                         const NamespaceBindings* fixed_bindings, std::optional<TypeKey> type,
                         SchemaSet& set) {
  // QNames are compared before the text is, because equal text proves nothing here: 'p:a' names
  // different things when p is bound differently in the instance and where the fixed value was
  // written. If the fixed text fails to validate or holds no QName, the text comparison below
  // decides.
  if (fixed_bindings && type && contains_qname_value(value)) {
    BindingsResolver resolver(*fixed_bindings, set.name_table);
    auto f = validate_simple_value(fixed, *type, set, &resolver);
    if (f && contains_qname_value(f->value)) return values_equal(value, f->value);
  }
  if (text == fixed) return true;
  // Without a type the fixed text cannot be turned into a value, so only identical text matches.
  if (!type) return false;
  auto f = validate_simple_value(fixed, *type, set, nullptr);
  if (!f) return false;
  return values_equal_for_constraint(value, text, f->value, fixed);
}

bool typed_values_equal(const TypedValue& a, const TypedValue& b) {
  // Identity is tried first because XSD keeps it apart from equality: NaN is identical to itself
  // but not equal to itself.
  if (a.builtin == b.builtin && values_identical(a, b)) return true;
  return values_equal(a, b);
}

TypedValue clone_typed_value(const TypedValue& value) {
  // Values are immutable once built: copies share only the QName records and union members,
  // which nothing changes afterwards.
  return value;
}

// --- the validator's side ---

void ValidatorImpl::note_decimal_capacity(const TypedValue& value) {
  if (!(options & kCapacityNotes)) return;
  auto text = find_decimal_capacity_violation(value);
  // keeps_warning is asked only once there is a violation to report.
  if (!text || !keeps_warning()) return;
  std::string suffix;
  if (auto node = element_path_node()) suffix = " (" + element_path_text(*node) + ")";
  warnings.push_back(build_warning(
      "xs-decimal-capacity",
      "xs:decimal value '" + std::string(*text) + "'" + suffix +
          " is valid but exceeds the decimal capacity of this implementation (a 96-bit mantissa "
          "with at most 28 fraction digits); facets were checked on the exact value, and the "
          "typed value is carried as its canonical string, so arithmetic on it raises FOAR0002"));
}

void ValidatorImpl::note_seconds_capacity(const TypedValue& value, std::string_view raw) {
  if (!(options & kCapacityNotes)) return;
  // Needs the raw text as well, since the typed value holds truncated seconds and no longer shows
  // the dropped digits.
  auto text = find_seconds_capacity_violation(value, raw);
  if (!text || !keeps_warning()) return;
  std::string suffix;
  if (auto node = element_path_node()) suffix = " (" + element_path_text(*node) + ")";
  warnings.push_back(build_warning(
      "xs-seconds-capacity",
      "value '" + *text + "'" + suffix +
          " is valid but its seconds have more fraction digits than this implementation holds "
          "(at most 28); facets, value constraints and identity constraints were checked on the "
          "value as written, but its typed value holds the seconds truncated toward zero, so "
          "expressions on it do not distinguish it from a value that differs only in the "
          "dropped digits"));
}

void ValidatorImpl::register_id(const std::string& text, std::optional<std::uint64_t> owner) {
  auto it = ids.find(text);
  if (it == ids.end()) {
    ids.emplace(text, owner);
    return;
  }
  // In XSD 1.1 the same owner may repeat an ID; in 1.0 any repeat is an error. With 'a' first
  // registered by owner 4, a repeat by 4 fails only in 1.0 and one by 7 fails in both. The first
  // owner stays in the map.
  if (it->second != owner || !xsd11()) {
    report_error("cvc-id.2", "Duplicate ID value '" + text + "'");
    id_error_reported = true;
  }
}

void ValidatorImpl::queue_idref(std::string value) {
  // IDs are never forgotten: an IDREF to one already seen is resolved and need not wait.
  if (ids.contains(value)) return;
  PendingIdref p;
  p.value = std::move(value);
  // Location and path are captured now, because the validator will have moved on by the time a
  // forward reference can be judged.
  p.location = current_location;
  if (auto current = current_path_node()) {
    p.subject = std::move(current->first);
    p.node = std::move(current->second);
  }
  pending_idrefs.push_back(std::move(p));
}

void ValidatorImpl::register_id_values(const TypedValue& value, std::string_view raw,
                                       std::optional<std::uint64_t> owner) {
  const TypedValue& v = value.unwrapped();
  auto one = [&](const TypedValue& item) {
    if (item.builtin == BuiltInType::Id) register_id(canonical_string(item), owner);
    if (item.builtin == BuiltInType::IdRef) queue_idref(canonical_string(item));
  };
  if (v.kind == TypedValueKind::List) {
    for (const TypedValue& item : v.as_list().items) one(item.unwrapped());
    return;
  }
  // Reached only when an IDREFS value is not held as a list; its tokens then come from the raw
  // text.
  if (v.builtin == BuiltInType::IdRefs) {
    for (std::string_view token : base::split_xml_space(raw)) queue_idref(std::string(token));
    return;
  }
  one(v);
}

// Returns true when at least one error was reported. With no set of unparsed entities nothing is
// checked and the result is false. Each unknown list item is reported, so a name listed twice
// gives two errors.
bool ValidatorImpl::check_entity_values(const TypedValue& value) {
  if (!unparsed_entities) return false;
  std::vector<std::string> unknown;
  const TypedValue& v = value.unwrapped();
  auto one = [&](const TypedValue& item) {
    if (item.builtin != BuiltInType::Entity) return;
    std::string text = canonical_string(item);
    if (!unparsed_entities->contains(text)) unknown.push_back(std::move(text));
  };
  if (v.kind == TypedValueKind::List) {
    for (const TypedValue& item : v.as_list().items) one(item.unwrapped());
  } else {
    one(v);
  }
  for (const std::string& e : unknown) {
    report_error("cvc-datatype-valid.1.2.1",
                 "ENTITY '" + e + "' is not declared as an unparsed entity");
  }
  return !unknown.empty();
}

}  // namespace corvel::validation
