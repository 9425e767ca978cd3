// Text and element end: character data against the content kind, and everything settled when
// an element closes (content model, value, identity constraints, IDs, the parent's flags).
#include "base/text_template.hpp"
#include "corvel/schema/derivation/attribute_wildcard.hpp"
#include "corvel/types/canonical_form.hpp"
#include "corvel/types/simple_value.hpp"
#include "corvel/types/value_equality.hpp"
#include "validation/values.hpp"

namespace corvel::validation {
namespace {

using S = ValidatorState;

// Pairs a rule code with a message template whose single '{}' takes the element's local name. Both
// members point at string literals, so copies into the findings vectors own nothing.
struct Finding {
  std::string_view code;
  const char* message;
};

constexpr Finding kEmptyText{"cvc-complex-type.2.1",
                             "Element '{}' has empty content type but text was found"};
constexpr Finding kElementOnlyText{
    "cvc-complex-type.2.3",
    "Element '{}' has element-only content but non-whitespace text was found"};
constexpr Finding kNilledText{"cvc-elt.3.2.1", "Element '{}' is nilled but has non-empty content"};

// Looks through wrappers first, so the built-in type tested is that of the inner value. A list
// answers false even if its items are QNames: finish_simple_value resolves lists item by item on a
// separate path.
bool is_qname_or_notation_value(const TypedValue& v) {
  const TypedValue& u = v.unwrapped();
  if (u.kind == TypedValueKind::List) return false;
  return u.builtin == BuiltInType::QName || u.builtin == BuiltInType::Notation;
}

}  // namespace

// --- text ---

void ValidatorImpl::validate_text(std::string_view text, TextPlace place) {
  if (fatal) return;
  // Text and Whitespace are themselves accepted states, so one element's character data may arrive
  // in several calls that add up in collected_text.
  if (!allowed({S::EndOfAttributes, S::Text, S::Whitespace, S::EndElement},
               "Text content not allowed in current state {}")) {
    return;
  }
  const bool non_white = !base::trim_xml_space(text).empty();
  ElementFrame* f = top();
  // With no open element there is no frame to judge the text against; just the state moves.
  if (!f) {
    state = S::Text;
    return;
  }
  // Findings are gathered first so that the frame's verdict is already set when report_error runs.
  std::vector<Finding> findings;
  if (non_white && f->content_kind == ContentKind::Empty) findings.push_back(kEmptyText);
  if (non_white && f->content_kind == ContentKind::ElementOnly)
    findings.push_back(kElementOnlyText);
  // White text breaks nil only in mixed content here: "  " in a nilled mixed element is a finding,
  // in a nilled element-only one it is not. Non-white text in a nilled element of empty content
  // gives two findings, one for the content kind and one for nil.
  if (f->nilled && !text.empty() && (non_white || f->content_kind == ContentKind::Mixed)) {
    findings.push_back(kNilledText);
  }
  // Only a simple or mixed value is read back; other text would pile up unread.
  if (f->content_kind == ContentKind::Simple || f->content_kind == ContentKind::Mixed) {
    f->collected_text.add(text, place);
  }
  // finish_simple_value supplies a default or fixed value only while this flag and child_seen are
  // both false, and the text comparison for fixed mixed content runs only when it is set.
  f->text_seen = true;
  // Only Valid is lowered. A frame that is NotKnown keeps that verdict although its findings are
  // still reported.
  if (!findings.empty() && f->validity == Validity::Valid) f->validity = Validity::Invalid;
  for (const Finding& x : findings)
    report_error(x.code, [&] { return fill(x.message, {local_text(f->local_name)}); });
  state = S::Text;
}

// Takes the caller's word that the text is whitespace and does not test it again; otherwise it
// follows the steps of validate_text.
void ValidatorImpl::validate_whitespace(std::string_view text, TextPlace place) {
  if (fatal) return;
  if (!allowed({S::EndOfAttributes, S::Text, S::Whitespace, S::EndElement},
               "Whitespace not allowed in current state {}")) {
    return;
  }
  ElementFrame* f = top();
  if (!f) {
    state = S::Whitespace;
    return;
  }
  std::vector<Finding> findings;
  // Element-only content falls through both branches: whitespace between children is no finding
  // and is not collected.
  if (f->content_kind == ContentKind::Empty) {
    findings.push_back(kEmptyText);
  } else if (f->content_kind == ContentKind::Simple || f->content_kind == ContentKind::Mixed) {
    // In simple or mixed content whitespace is part of the value, so it counts as content of a
    // nilled element.
    if (f->nilled) findings.push_back(kNilledText);
    f->collected_text.add(text, place);
  }
  f->text_seen = true;
  if (!findings.empty() && f->validity == Validity::Valid) f->validity = Validity::Invalid;
  for (const Finding& x : findings)
    report_error(x.code, [&] { return fill(x.message, {local_text(f->local_name)}); });
  state = S::Whitespace;
}

// --- the value constraint of a declaration ---

std::optional<ValueConstraintValue> ValidatorImpl::value_constraint_value(const ElementDecl& d) {
  // A default wins over a fixed value if both are set. The result is empty only when the
  // declaration has neither.
  const std::optional<std::string>& text = d.default_value ? d.default_value : d.fixed_value;
  if (!text) return std::nullopt;
  const BuiltinTypes& builtins = builtin_types(schema);
  // The text is read as untyped unless the declaration's type is simple or complex with simple
  // content. finish_simple_value recognises this fallback by UntypedAtomic and then does not
  // compare by declared value.
  TypeKey type = TypeKey::simple(builtins.untyped_atomic);
  if (d.type && d.type->is_simple()) {
    type = *d.type;
  } else if (d.type && d.type->is_complex()) {
    const ComplexTypeDef* t = schema.complex_types.get(d.type->complex_key());
    if (t && effective_content_kind(schema, *t) == ContentKind::Simple) type = *d.type;
  }
  std::optional<ValueConstraintSource> source;
  if (d.source) source = ValueConstraintSource{d.source->document, d.source->offset};
  SimpleValueResult r = constant_values.validate(schema, source, *text, type);
  ValueConstraintValue v;
  v.constraint_text = *text;
  // A text that fails its type still yields a result: the raw text, with no constraint_value.
  // Callers must therefore test constraint_value before using it.
  if (r) {
    if (r->normalized) v.constraint_text = *r->normalized;
    // A value that needs QName resolution means nothing without namespace bindings, which are not
    // at hand here. It is left out, and the fixed check then goes through value_matches_fixed,
    // which is given the declaration's bindings.
    if (!needs_qname_resolution(r->value)) v.constraint_value = r->value;
  }
  return v;
}

// --- element end ---

ElementFrame* ValidatorImpl::finish_element() {
  // Closes the innermost frame and settles its verdict in a fixed order: content model, value,
  // identity constraints, IDs and entities, and at the root the pending IDREFs. Null means nothing
  // was closed. Passing the verdict to the parent is left to end_element.
  if (fatal) return nullptr;
  if (!allowed({S::EndOfAttributes, S::Text, S::Whitespace, S::EndElement},
               "End element not allowed in current state {}")) {
    return nullptr;
  }
  if (frames.empty()) {
    report_context_error("End element called but validation stack is empty");
    return nullptr;
  }
  // From here on frames.empty() and top() speak of the parent, while f is still read, written and
  // returned. Testing for the root below depends on this close having happened.
  ElementFrame& f = frames.close();
  auto name = [&] { return local_text(f.local_name); };  // for messages only
  auto report = [&](std::string_view code, std::string message) {
    push_frame_diagnostic(
        ValidationDiagnostic{std::move(message), std::nullopt, std::nullopt, code, std::nullopt});
  };
  // Null for an element without a declaration, so each use below tests it.
  const ElementDecl* decl = f.declaration ? schema.elements.get(*f.declaration) : nullptr;
  // A nilled element skips the content model and value checks, but still goes through identity
  // constraints below.
  if (!f.nilled) {
    const bool element_content =
        f.content_kind == ContentKind::ElementOnly || f.content_kind == ContentKind::Mixed;
    // Children were checked one by one as they started; what is left is whether the model may stop
    // here. With a model of a then b and only a seen, each step matched but the matcher does not
    // accept.
    if (element_content && !matcher_is_accepting(f.matcher)) {
      report(
          "cvc-complex-type.2.4",
          fill("Element '{}' content model is incomplete: expected more child elements", {name()}));
      f.validity = Validity::Invalid;
    }
    // An empty element whose xsi:type cannot take the declaration's value constraint.
    if (!f.text_seen && !f.child_seen && f.xsi_type_used == 1 &&
        (f.content_kind == ContentKind::Empty || f.content_kind == ContentKind::ElementOnly) &&
        decl && (decl->default_value || decl->fixed_value)) {
      report("cvc-elt.5.1.1",
             fill("Element '{}' is empty and takes its {} value '{}', which is not a valid default "
                  "for its xsi:type: a type whose content is neither simple nor mixed",
                  {name(), decl->default_value ? "default" : "fixed",
                   decl->default_value ? *decl->default_value : *decl->fixed_value}));
      f.validity = Validity::Invalid;
    }
    if (f.content_kind == ContentKind::Simple) {
      finish_simple_value(f, decl);
    } else if (f.content_kind == ContentKind::Mixed && decl && decl->fixed_value) {
      // Mixed content is compared as raw text, without normalizing: fixed "a b" differs from "a
      // b". With neither text nor children both branches are passed over, as the element then
      // takes the fixed value.
      const std::string& fixed = *decl->fixed_value;
      if (f.child_seen) {
        report("cvc-elt.5.2.2.1",
               fill("Element '{}' has fixed value '{}' but contains element children",
                    {name(), fixed}));
        f.validity = Validity::Invalid;
      } else if (f.text_seen && f.collected_text.view() != fixed) {
        report("cvc-elt.5.2.2.2", fill("Element '{}' has fixed value '{}' but actual value is '{}'",
                                       {name(), fixed, f.collected_text.view()}));
        f.validity = Validity::Invalid;
      }
    }
  }
  // Identity constraints.
  const bool complex = f.content_kind == ContentKind::Empty ||
                       f.content_kind == ContentKind::ElementOnly ||
                       f.content_kind == ContentKind::Mixed;
  const NamespaceBindings* bindings = f.namespace_bindings ? &*f.namespace_bindings : nullptr;
  // The value as the identity constraints take it; a value of many megabytes is not copied.
  const std::optional<TypedValue> resolved =
      resolve_key_qname(f.typed_value, f.collected_text.view(), bindings, schema.name_table);
  // Needs typed_value, so it must follow finish_simple_value. The resolved QName is used for the
  // keys alone; the frame keeps its own value.
  end_identity_constraints(f, complex, resolved ? resolved : f.typed_value);
  // A value that failed its type left typed_value empty, so no ID is registered from it.
  if (f.typed_value) {
    register_id_values(*f.typed_value, f.collected_text.view(), f.serial);
    if (check_entity_values(*f.typed_value) && f.validity == Validity::Valid) {
      f.validity = Validity::Invalid;
    }
  }
  if (frames.empty()) {
    bool unresolved = false;
    // An IDREF may precede its ID, so references are settled once the root closes. Entries before
    // idrefs_checked were handled at an earlier root: with 3 checked and 5 pending, indexes 3 and
    // 4 are looked at. The loop affects the verdict only and reports nothing, so the first miss is
    // enough.
    for (std::size_t i = idrefs_checked; i < pending_idrefs.size(); ++i) {
      if (ids.empty() || !ids.contains(pending_idrefs[i].value)) {
        unresolved = true;
        break;
      }
    }
    if ((unresolved || id_error_reported) && f.validity == Validity::Valid) {
      f.validity = Validity::Invalid;
    }
    // Both are reset so that a further root in the same validation is not charged with this one's
    // ID errors or references.
    id_error_reported = false;
    idrefs_checked = pending_idrefs.size();
  }
  return &f;
}

// Chooses the text to read (content, default or fixed), validates it against the governing type,
// checks QName prefixes, and last compares it with the declaration's constraint. The later steps
// depend on typed_value, which is set only if validation succeeds.
void ValidatorImpl::finish_simple_value(ElementFrame& f, const ElementDecl* decl) {
  auto name = [&] { return local_text(f.local_name); };  // for messages only
  auto report = [&](std::string_view code, std::string message) {
    push_frame_diagnostic(
        ValidationDiagnostic{std::move(message), std::nullopt, std::nullopt, code, std::nullopt});
  };
  // t is a view and may point at the collected text, the declaration's string or constraint_text.
  // That is why constraint_text lives at function scope: declared inside the block that fills it,
  // it would leave t dangling.
  std::string_view t = f.collected_text.view();
  std::string constraint_text;  // a value constraint read under xsi:type, in the text's place
  bool supplied_by_fixed = false;
  bool read_under_xsi = false;
  if (decl && !f.text_seen && !f.child_seen) {
    if (decl->default_value) {
      t = *decl->default_value;
      f.value_constraint_applied = true;
    } else if (decl->fixed_value) {
      t = *decl->fixed_value;
      f.value_constraint_applied = true;
      // Marks that the text is the fixed value itself, so the comparison at the end is skipped.
      supplied_by_fixed = true;
    }
  }
  const TypeKey declared_type = decl && decl->type ? *decl->type : TypeKey::complex(any_type_key());
  // The governing type is not the declared one, so the supplied text is first normalized under the
  // declared type. If that turns " 5 " into "5", the governing type is handed "5".
  if (f.value_constraint_applied && decl &&
      f.governing_type != std::optional<TypeKey>(declared_type)) {
    if (auto c = value_constraint_value(*decl)) {
      constraint_text = std::move(c->constraint_text);
      t = constraint_text;
      read_under_xsi = true;
    }
  }
  const NamespaceBindings* constraint_bindings =
      decl ? value_constraint_namespaces(schema, decl->source) : nullptr;
  if (f.governing_type) {
    // A prefix in a supplied default or fixed value was written in the schema, so it is looked up
    // in the declaration's bindings. A prefix in real content is looked up in the element's own.
    const NamespaceBindings* bindings =
        f.value_constraint_applied ? constraint_bindings
                                   : (f.namespace_bindings ? &*f.namespace_bindings : nullptr);
    OptionalResolver resolver(bindings, schema.name_table);
    // Only identity and value constraints read Base64 octets: else they are counted, not kept.
    const bool octets_read =
        !identity_scopes.empty() || f.value_constraint_applied || (decl && decl->fixed_value);
    auto r = validate_simple_value(t, *f.governing_type, schema, resolver.get(), KeepNormalized::No,
                                   octets_read ? ValueOctets::Read : ValueOctets::Unread);
    if (!r) {
      // typed_value stays empty on this path, which sends the fixed check below to
      // values_equal_in_type.
      push_frame_diagnostic(std::move(r).error());
      f.validity = Validity::Invalid;
    } else {
      // Both calls read r->value and so must come before it is moved into the frame.
      note_decimal_capacity(r->value);
      note_seconds_capacity(r->value, t);
      f.typed_value = std::move(r->value);
      const std::string_view stripped = base::trim_xml_space(t);
      // For "p:item" the colon is at 1 and the prefix is "p"; a value without a colon needs no
      // check. The prefix is interned so that it can be compared by id with the bindings, and
      // "xml" counts as bound without a declaration.
      if (bindings && f.validity == Validity::Valid && is_qname_or_notation_value(*f.typed_value)) {
        const std::size_t colon = stripped.find(':');
        if (colon != std::string_view::npos) {
          const std::string_view prefix = stripped.substr(0, colon);
          const NameId p = intern(schema.name_table, prefix);
          bool bound = prefix == "xml";
          for (const auto& [pp, nn] : bindings->pairs) {
            if (pp == p) bound = true;
          }
          if (!bound) {
            report("cvc-datatype-valid.1.2.1",
                   fill("Element '{}' has QName value '{}' with undeclared prefix '{}'",
                        {name(), stripped, prefix}));
            f.validity = Validity::Invalid;
          }
        }
      } else if (bindings && f.validity == Validity::Valid &&
                 f.typed_value->unwrapped().kind == TypedValueKind::List) {
        // A list may mix prefixed and other items, so it is resolved as a whole. A result that is
        // neither Resolved nor UndefinedPrefix leaves the value as it was.
        QNameResolution q = resolve_qname_list_items(*f.typed_value, *bindings, schema.name_table);
        if (q.kind == QNameResolution::Kind::UndefinedPrefix) {
          report("cvc-datatype-valid.1.2.1",
                 fill("Element '{}' has QName value '{}' with undeclared prefix '{}'",
                      {name(), stripped, q.prefix}));
          f.validity = Validity::Invalid;
        } else if (q.kind == QNameResolution::Kind::Resolved) {
          f.typed_value = std::move(q.value);
        }
      }
    }
  }
  // The supplied text was read twice, under the declared type and under xsi:type, and both must
  // give the same value. An untyped or missing declared value offers nothing to compare. A
  // non-null decl implies that f.declaration is set, so it can be dereferenced.
  if (read_under_xsi && f.xsi_type_used == 1 && f.validity == Validity::Valid && decl &&
      f.typed_value) {
    if (auto c = effective_value_constraint(*f.declaration)) {
      if (c->constraint_value && c->constraint_value->builtin != BuiltInType::UntypedAtomic &&
          !typed_values_equal(*c->constraint_value, *f.typed_value)) {
        report("cvc-elt.5.1.1",
               fill("Element '{}' is empty and takes the value '{}', which its xsi:type reads as "
                    "another value than the declaration's",
                    {name(), c->constraint_text}));
        f.validity = Validity::Invalid;
      }
    }
  }
  if (decl && decl->fixed_value && !supplied_by_fixed) {
    const std::string& fixed = *decl->fixed_value;
    bool same;
    // Without a typed value the two texts are compared within the governing type.
    if (!f.typed_value) {
      same = values_equal_in_type(t, fixed, f.governing_type, schema);
    } else if (f.governing_type == std::optional<TypeKey>(declared_type)) {
      same = value_matches_fixed(t, *f.typed_value, fixed, constraint_bindings, f.governing_type,
                                 schema);
    } else {
      // Under another governing type the fixed value is read by the declared type. If that gives
      // no usable value, the comparison falls back to the one used when both types agree.
      std::optional<ValueConstraintValue> c = value_constraint_value(*decl);
      if (!c || !c->constraint_value ||
          c->constraint_value->builtin == BuiltInType::UntypedAtomic) {
        same = value_matches_fixed(t, *f.typed_value, fixed, constraint_bindings, f.governing_type,
                                   schema);
      } else if (!xsd11()) {
        same = fixed_value_matches(*f.typed_value, t, *c->constraint_value, c->constraint_text,
                                   f.governing_type, constraint_bindings, schema);
      } else {
        same = values_equal_for_constraint(*f.typed_value, t, *c->constraint_value,
                                           c->constraint_text);
      }
    }
    if (!same) {
      report("cvc-elt.5.2.2", fill("Element '{}' has fixed value '{}' but actual value is '{}'",
                                   {name(), fixed, t}));
      f.validity = Validity::Invalid;
    }
  }
}

// Follows one reference, so a declaration that refers to another yields the value constraint of
// its target. Empty if either key is unknown.
std::optional<ValueConstraintValue> ValidatorImpl::effective_value_constraint(ElementKey key) {
  const ElementDecl* d = schema.elements.get(key);
  if (!d) return std::nullopt;
  if (d->resolved_ref) {
    d = schema.elements.get(*d->resolved_ref);
    if (!d) return std::nullopt;
  }
  return value_constraint_value(*d);
}

// Closes the element, unwinds its path step, then hands its verdict and degree of assessment to
// the parent. If finish_element closes nothing, Invalid is returned and path, state and parent
// stay untouched.
Validity ValidatorImpl::end_element() {
  ElementFrame* closed = finish_element();
  if (!closed) return Validity::Invalid;
  ElementFrame& f = *closed;
  const std::size_t n = path_steps.size();
  if (n != 0) {
    path_steps.pop_back();
    // With n = 3, sibling_counters[3] is cleared if it exists and path_nodes is cut to at most 2
    // entries. n is the depth before the pop, so it must be read first.
    if (n < sibling_counters.size()) clear_sibling_counter(sibling_counters[n]);
    if (path_nodes.size() > n - 1) path_nodes.resize(n - 1);
  }
  state = S::EndElement;
  ValidationAttempted attempted;
  bool passes_invalidity;
  if (f.assessed) {
    attempted = f.child_not_full || f.attribute_not_full ? ValidationAttempted::Partial
                                                         : ValidationAttempted::Full;
    passes_invalidity = f.validity == Validity::Invalid;
  } else {
    attempted = f.child_attempted || f.attribute_attempted ? ValidationAttempted::Partial
                                                           : ValidationAttempted::None;
    // An unassessed element passes its invalidity upward only under strict processing; lax and
    // skipped ones do not harm the parent.
    passes_invalidity =
        f.validity == Validity::Invalid && f.process_contents == ProcessContents::Strict;
  }
  if (ElementFrame* p = top()) {
    // Full sets only child_attempted, None sets only child_not_full, and Partial sets both. The
    // parent derives its own degree from these flags when it closes.
    if (attempted != ValidationAttempted::Full) p->child_not_full = true;
    if (attempted != ValidationAttempted::None) p->child_attempted = true;
    if (passes_invalidity && p->assessed && p->validity == Validity::Valid) {
      p->validity = Validity::Invalid;
    }
  }
  Validity result = f.validity;
  // Changes the returned verdict only; the frame and what was passed to the parent stay as they
  // were.
  if (!f.assessed && f.process_contents == ProcessContents::Lax) result = Validity::NotKnown;
  return result;
}

}  // namespace corvel::validation
