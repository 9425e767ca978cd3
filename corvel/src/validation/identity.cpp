// Identity constraints while the document streams: scopes opened by declarations, selected
// nodes with their field values, key tables with a hash index, and keyref resolution.
#include <bit>
#include <cmath>
#include <cstring>

#include "base/checksum.hpp"
#include "base/text_template.hpp"
#include "corvel/types/exact_decimal.hpp"
#include "corvel/types/value_equality.hpp"
#include "validation/validator.hpp"

namespace corvel::validation {
namespace {

// Categories tell how a field value was hashed. In TableIndex::categories, kAbsent means the
// column has held no present value yet, and kMixed that it has held more than one category.
constexpr std::uint8_t kAbsent = 0;
constexpr std::uint8_t kTextOnly = 1;
constexpr std::uint8_t kAtomic = 2;
constexpr std::uint8_t kList = 3;
constexpr std::uint8_t kMixed = 4;

// A keyed 64-bit hasher over bytes and words.
class Hasher {
 public:
  Hasher() : h_(base::hash_key()) {}
  void word(std::uint64_t w) {
    h_ ^= w + 0x9E3779B97F4A7C15ull + (h_ << 6) + (h_ >> 2);
    h_ *= 0xff51afd7ed558ccdull;
    h_ ^= h_ >> 29;
  }
  // The length goes in first, so adjacent fields "ab", "c" and "a", "bc" feed different words. Ten
  // bytes become three words: the length, the first eight bytes packed together, and the last two.
  void bytes(std::string_view s) {
    word(s.size());
    std::uint64_t acc = 0;
    std::size_t i = 0;
    for (unsigned char c : s) {
      acc = (acc << 8) | c;
      if (++i % 8 == 0) {
        word(acc);
        acc = 0;
      }
    }
    if (i % 8) word(acc);
  }
  std::uint64_t finish() const {
    std::uint64_t h = h_;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
  }

 private:
  std::uint64_t h_;
};

constexpr std::uint64_t kTextTag = 1;
constexpr std::uint64_t kListTag = 2;
constexpr std::uint64_t kStringTag = 3;
constexpr std::uint64_t kBooleanTag = 4;
constexpr std::uint64_t kDecimalTag = 5;
constexpr std::uint64_t kFloatTag = 6;
constexpr std::uint64_t kTemporalTag = 7;
constexpr std::uint64_t kBinaryTag = 8;
constexpr std::uint64_t kUriTag = 9;
constexpr std::uint64_t kQNameTag = 10;
constexpr std::uint64_t kAbsentTag = 11;
constexpr std::uint64_t kMixedTag = 12;

std::uint8_t code(BuiltInType t) { return static_cast<std::uint8_t>(t); }

// Feeds one present value to the hasher and returns its category. Values of one category that
// key_values_equal accepts need equal hashes, or find_key_tuple misses the match; a hash shared by
// unequal values just costs a comparison. The branches test raw BuiltInType numbers, so
// renumbering that enum would send types down another branch.
std::uint8_t hash_key_value(const KeyFieldValue& v, Hasher& h) {
  if (!v.value) {
    h.word(kTextTag);
    h.bytes(v.text);
    return kTextOnly;
  }
  const TypedValue& value = v.value->unwrapped();
  if (value.kind == TypedValueKind::List) {
    // List contents are not hashed, so lists in the same column look alike here and are told apart
    // by tuples_equal.
    h.word(kListTag);
    return kList;
  }
  const std::uint8_t c = code(value.builtin);
  if (c >= 13 && c <= 23) {
    h.word(kStringTag);
    if (const auto* s = std::get_if<std::string>(&value.payload)) h.bytes(*s);
    return kAtomic;
  }
  if (c == 24) {
    h.word(kBooleanTag);
    if (const auto* b = std::get_if<bool>(&value.payload)) h.word(*b ? 1 : 0);
    return kAtomic;
  }
  if (c == 25 || (c >= 28 && c <= 40)) {
    h.word(kDecimalTag);
    // The number is hashed in its exact decimal form when the canonical text parses, and as that
    // text otherwise; the spelling in v.text plays no part.
    const std::string display = canonical_string(value);
    if (auto exact = parse_exact_decimal(display)) {
      h.bytes(format_exact_decimal(*exact));
    } else {
      h.bytes(display);
    }
    return kAtomic;
  }
  if (c == 26 || c == 27) {
    h.word(kFloatTag);
    double d = 0;
    if (const auto* f = std::get_if<float>(&value.payload)) {
      // Widening float to double is exact, so 1.5 stored as either type feeds the same bits.
      d = *f;
    } else if (const auto* x = std::get_if<double>(&value.payload)) {
      d = *x;
    } else {
      return kAtomic;
    }
    // NaN has many bit patterns; one fixed word gives them a common hash.
    if (std::isnan(d)) {
      h.word(0x7FF8000000000000ull);
    } else {
      if (d == 0) d = 0;  // -0 hashes as +0
      h.word(std::bit_cast<std::uint64_t>(d));
    }
    return kAtomic;
  }
  if (c >= 41 && c <= 52) {
    // Temporal values add nothing but the tag, which leaves telling them apart to tuples_equal.
    h.word(kTemporalTag);
    return kAtomic;
  }
  if (c == 53 || c == 54) {
    h.word(kBinaryTag);
    if (const auto* s = std::get_if<std::string>(&value.payload)) h.bytes(*s);
    return kAtomic;
  }
  if (c == 55) {
    h.word(kUriTag);
    if (const auto* s = std::get_if<std::string>(&value.payload)) h.bytes(*s);
    return kAtomic;
  }
  if (c == 56 || c == 57) {
    h.word(kQNameTag);
    if (const auto* q = std::get_if<std::shared_ptr<const QNameValue>>(&value.payload)) {
      const QName& name = (*q)->qname.name;
      h.word(name.namespace_id ? 1 : 0);
      h.word(name.namespace_id.value_or(0));
      h.word(name.local);
    }
    return kAtomic;
  }
  // Types outside the ranges above are hashed by their text and share the category of untyped
  // values.
  h.word(kTextTag);
  h.bytes(v.text);
  return kTextOnly;
}

std::uint8_t category_of(const KeyFieldValue& v) {
  if (!v.present) return kAbsent;
  Hasher scratch;
  return hash_key_value(v, scratch);
}

// The result depends on index.categories: a mixed column contributes one tag whatever it holds,
// absent fields included. Hashes are therefore comparable only while the set of mixed columns
// stays the same, which is why index_key_row rebuilds when a column turns mixed.
std::uint64_t key_tuple_hash(const TableIndex& index, const KeyTuple& t) {
  Hasher h;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i < index.categories.size() && index.categories[i] == kMixed) {
      h.word(kMixedTag);
    } else if (!t[i].present) {
      h.word(kAbsentTag);
    } else {
      hash_key_value(t[i], h);
    }
  }
  h.word(t.size());
  return h.finish();
}

// Two absent fields at the same position count as equal, while an absent and a present one never
// do.
bool tuples_equal(const KeyTuple& a, const KeyTuple& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].present != b[i].present) return false;
    if (a[i].present && !key_values_equal(a[i], b[i])) return false;
  }
  return true;
}

bool has_seconds(const TypedValue& v) {
  const TypedValue& u = v.unwrapped();
  if (u.kind == TypedValueKind::List) {
    for (const TypedValue& item : u.as_list().items) {
      if (has_seconds(item)) return true;
    }
    return false;
  }
  switch (u.kind) {
    case TypedValueKind::Duration:
    case TypedValueKind::NegativeDuration:
    case TypedValueKind::DateTime:
    case TypedValueKind::Time:
    case TypedValueKind::DayTimeDuration:
      return true;
    default:
      return static_cast<std::uint8_t>(u.kind) == 11;
  }
}

// Chains run from the newest row with a hash back to the oldest and end at -1. If rows 0 and 3
// share a hash, heads gives 3, chain[3] is 0 and chain[0] is -1.
void link_row(TableIndex& index, const std::vector<KeyTuple>& rows, std::size_t r) {
  if (index.chain.size() <= r) index.chain.resize(r + 1, -1);
  const std::uint64_t h = key_tuple_hash(index, rows[r]);
  auto it = index.heads.find(h);
  index.chain[r] = it == index.heads.end() ? -1 : it->second;
  index.heads[h] = static_cast<std::int32_t>(r);
}

bool all_present(const KeyTuple& t) {
  for (const KeyFieldValue& v : t) {
    if (!v.present) return false;
  }
  return true;
}

}  // namespace

// Compares by typed value where both sides have one, and by text when either lacks it or the two
// are not comparable. So an untyped 5 equals a typed 5 written the same way, but not one written
// 05.
bool key_values_equal(const KeyFieldValue& a, const KeyFieldValue& b) {
  if (a.value && b.value) {
    const TypedValue& va = *a.value;
    const TypedValue& vb = *b.value;
    // Where a side may hold seconds and a text exceeds the decimal capacity, the comparison gets
    // the texts as well as the values. This precedes the list test, so lists with such items take
    // this path too.
    if ((has_seconds(va) || has_seconds(vb)) &&
        (decimal_capacity_exceeded(a.text) || decimal_capacity_exceeded(b.text))) {
      return values_equal_lexical(va, a.text, vb, b.text);
    }
    const TypedValue& ua = va.unwrapped();
    const TypedValue& ub = vb.unwrapped();
    if (ua.kind == TypedValueKind::List || ub.kind == TypedValueKind::List) {
      return list_values_equal(ua, ub);
    }
    switch (atomic_values_equal(ua, ub)) {
      case Equality::Equal:
        return true;
      case Equality::Unequal:
        return false;
      case Equality::NotComparable:
        break;
    }
  }
  return a.text == b.text;
}

// Row r must already be in rows, and rows 0 to r - 1 must have been indexed before it.
void index_key_row(TableIndex& index, const std::vector<KeyTuple>& rows, std::size_t r) {
  const KeyTuple& row = rows[r];
  if (index.categories.size() < row.size()) index.categories.resize(row.size(), kAbsent);
  bool rebuild = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::uint8_t c = category_of(row[i]);
    if (c == kAbsent) continue;
    std::uint8_t& column = index.categories[i];
    if (column == kAbsent) {
      // A first category needs no rebuild: the earlier fields in this column were absent and were
      // hashed with a tag that does not depend on the category.
      column = c;
    } else if (column != kMixed && column != c) {
      // Turning mixed changes how the column hashes, so older links no longer fit. If rows 0 to 4
      // are atomic and row 5 is text-only, rows 0 to 4 are linked afresh and then row 5. A mixed
      // column stays mixed, so it causes this once.
      column = kMixed;
      rebuild = true;
    }
  }
  if (rebuild) {
    index.heads.clear();
    index.chain.clear();
    for (std::size_t i = 0; i < r; ++i) link_row(index, rows, i);
  }
  link_row(index, rows, r);
}

bool find_key_tuple(const TableIndex& index, const std::vector<KeyTuple>& rows, const KeyTuple& t) {
  bool compatible = true;
  for (std::size_t i = 0; i < t.size() && i < index.categories.size(); ++i) {
    const std::uint8_t column = index.categories[i];
    const std::uint8_t c = category_of(t[i]);
    // Values of different categories may hash differently and still be equal by text: a typed
    // decimal 5 in the column and an untyped 5 differ in tag, yet key_values_equal compares their
    // texts. Such a lookup scans the rows instead.
    if (column != kAbsent && column != kMixed && c != kAbsent && c != column) compatible = false;
  }
  if (!compatible) {
    for (const KeyTuple& row : rows) {
      if (tuples_equal(row, t)) return true;
    }
    return false;
  }
  auto it = index.heads.find(key_tuple_hash(index, t));
  if (it == index.heads.end()) return false;
  // A shared hash is no proof of equality, so rows on the chain are compared in full.
  for (std::int32_t r = it->second; r >= 0; r = index.chain[static_cast<std::size_t>(r)]) {
    if (tuples_equal(rows[static_cast<std::size_t>(r)], t)) return true;
  }
  return false;
}

// Rows are indexed again one by one because their numbers, and so their links, change in the
// destination. Keyref rows stay unindexed, since they are the ones looked up, not searched. There
// is no duplicate test, so equal keys from separate scopes may sit side by side.
void merge_key_table(IdentityTable& destination, IdentityTable&& source) {
  for (KeyTuple& row : source.rows) {
    destination.rows.push_back(std::move(row));
    if (destination.kind != IdentityConstraintKind::Keyref) {
      index_key_row(destination.index, destination.rows, destination.rows.size() - 1);
    }
  }
  source.rows.clear();
  source.index = TableIndex{};
}

void merge_table_scope(TableScope& destination, TableScope&& source) {
  for (auto& [key, table] : source) {
    auto it = destination.find(key);
    if (it == destination.end()) {
      // A constraint new to the destination brings its table over whole; its row numbers do not
      // change, so the index stays usable.
      destination.emplace(key, std::move(table));
    } else {
      merge_key_table(it->second, std::move(table));
    }
  }
  source.clear();
}

// --- the validator's side ---

void ValidatorImpl::advance_identity_scopes(NameId local, std::optional<NameId> ns, bool skipped) {
  const NameId nsid = ns.value_or(0);
  // The axes must step down at an element's start even when it is skipped, because
  // close_identity_fields steps them back up at an element's end.
  for (IdentityScope& scope : identity_scopes) {
    if (skipped) {
      skip_axis_level(scope.selector);
    } else {
      advance_axis(scope.selector, local, nsid);
    }
    for (SelectedNode& node : scope.selected) {
      for (ActiveAxis& axis : node.field_axes) {
        if (skipped) {
          skip_axis_level(axis);
        } else {
          advance_axis(axis, local, nsid);
        }
      }
    }
    // Selecting comes after the field axes advance, so a node picked at this element does not step
    // through its own start as if it were a child.
    if (!skipped && scope.selector.active && scope.selector.matched_at_start) select_node(scope);
  }
}

void ValidatorImpl::activate_identity_constraints(ElementKey declaration) {
  const ElementDecl* decl = schema.elements.get(declaration);
  if (!decl) return;
  const std::vector<IdentityConstraintKey> keys = decl->identity_constraints;
  for (const IdentityConstraintKey& key : keys) {
    // Compiled once per constraint and cached, failures included, so a bad XPath is not compiled
    // again and gives its warning at most once.
    auto it = identity_constraint_cache.find(key);
    if (it == identity_constraint_cache.end()) {
      it = identity_constraint_cache.emplace(key, compile_identity_constraint(key)).first;
    }
    const CompiledIdentityConstraint& c = it->second;
    if (c.failed) continue;
    IdentityScope scope;
    scope.selector.paths = c.selector;
    scope.field_paths = c.fields;
    scope.field_count = c.fields.size();
    // The owner is the innermost open frame, so push_element_frame must have run for the declaring
    // element; with no open frame the subtraction would wrap.
    scope.owner_depth = frames.size() - 1;
    scope.constraint = c.key;
    scope.refer_target = c.refer_target;
    scope.table.name = c.name;
    scope.table.kind = c.kind;
    // A selector that matches the declaring element itself selects it here, before the scope is
    // moved into the list.
    if (start_axis(scope.selector)) select_node(scope);
    identity_scopes.push_back(std::move(scope));
  }
}

// Turns a schema definition into selector and field paths. The first XPath that fails marks the
// whole constraint as failed, and activate_identity_constraints then opens no scope for it.
CompiledIdentityConstraint ValidatorImpl::compile_identity_constraint(IdentityConstraintKey key) {
  CompiledIdentityConstraint c;
  c.key = key;
  const IdentityConstraintDef* def = schema.identity_constraints.get(key);
  if (!def) {
    c.failed = true;
    return c;
  }
  c.kind = def->kind;
  c.name = def->name;
  const SchemaDocument* doc = def->source && def->source->document < schema.documents.size()
                                  ? &schema.documents[def->source->document]
                                  : nullptr;
  const std::optional<NameId> target = doc ? doc->target_namespace : std::nullopt;
  auto fail = [&](const IdentityXPathError& e) {
    ValidationWarning w{fill("Identity constraint '{}': XPath compilation failed: {}",
                             {schema.name_table.view(def->name), to_string(e)}),
                        std::nullopt, "cvc-identity-constraint", std::nullopt};
    if (keeps_warning()) warnings.push_back(std::move(w));
    c.failed = true;
  };
  XPathDefaults selector_defaults;
  if (def->selector.xpath_default_namespace) {
    selector_defaults.own = *def->selector.xpath_default_namespace;
  }
  selector_defaults.target_namespace = target;
  auto selector = compile_selector(def->selector.xpath, def->selector.namespace_bindings,
                                   schema.name_table, selector_defaults, schema.xsd_version);
  if (!selector) {
    fail(selector.error());
    return c;
  }
  c.selector = std::move(*selector);
  for (const IdentityXPath& field : def->fields) {
    // A field carries two defaults: its own, and the selector's as the inherited one.
    XPathDefaults d;
    if (field.xpath_default_namespace) d.own = *field.xpath_default_namespace;
    if (def->selector.xpath_default_namespace) d.inherited = *def->selector.xpath_default_namespace;
    d.target_namespace = target;
    auto compiled = compile_field(field.xpath, field.namespace_bindings, schema.name_table, d,
                                  schema.xsd_version);
    if (!compiled) {
      fail(compiled.error());
      return c;
    }
    c.fields.push_back(std::move(*compiled));
  }
  if (def->kind == IdentityConstraintKind::Keyref && def->refer) {
    const QName& refer = *def->refer;
    // A refer name without a namespace is looked up in the target namespace of the keyref's own
    // document.
    const std::optional<NameId> wanted = refer.namespace_id ? refer.namespace_id : target;
    for (const auto& [k, other] : schema.identity_constraints) {
      if (other.kind == IdentityConstraintKind::Keyref || other.name != refer.local) continue;
      const SchemaDocument* od = other.source && other.source->document < schema.documents.size()
                                     ? &schema.documents[other.source->document]
                                     : nullptr;
      const std::optional<NameId> ons = od ? od->target_namespace : std::nullopt;
      if (ons == wanted) {
        c.refer_target = k;
        break;
      }
    }
    // An unresolved refer does not set failed. The scope still opens, and check_keyrefs reports it
    // when that scope closes.
    if (!c.refer_target && keeps_warning()) {
      warnings.push_back(ValidationWarning{
          fill("Keyref '{}': could not resolve refer target '{}'",
               {schema.name_table.view(def->name),
                expanded_name(schema.name_table, refer.namespace_id, refer.local)}),
          std::nullopt, "cvc-identity-constraint", std::nullopt});
    }
  }
  return c;
}

// Records an attribute for the fields that match it; with count_only the match is passed on
// without text or value. A true result from capture_field_value is reported as a second match,
// with the field numbered from 1 in the message.
void ValidatorImpl::capture_attribute_fields(const QName& name, const std::string& text,
                                             const std::optional<TypedValue>& value,
                                             bool count_only) {
  struct Noted {
    std::size_t field;
    NameId constraint;
    std::size_t depth;
  };
  std::vector<Noted> noted;
  for (IdentityScope& scope : identity_scopes) {
    for (std::size_t f : match_attribute_fields(scope, name.local, name.namespace_id.value_or(0))) {
      const bool before = count_only ? capture_field_value(scope, f, nullptr, nullptr)
                                     : capture_field_value(scope, f, &text, &value);
      if (before) noted.push_back({f, scope.table.name, scope.owner_depth});
    }
  }
  for (const Noted& n : noted) {
    report_error("cvc-identity-constraint.4.2.1", [&] {
      return fill("Identity constraint '{}': field {} matches more than one node",
                  {schema.name_table.view(n.constraint), std::to_string(n.field + 1)});
    });
    // The element that owns the constraint turns invalid, which need not be the one with the
    // attribute. A validity other than Valid, such as NotKnown, is left alone.
    if (n.depth < frames.size()) {
      ElementFrame& owner = frames[n.depth];
      if (owner.validity == Validity::Valid) owner.validity = Validity::Invalid;
    }
  }
}

// Runs at an element's end, in an order that matters: fields take values and rows enter their
// tables, ending scopes hand over those tables, keyrefs are checked against them, and the tables
// pass to the parent. Checking keyrefs sooner would miss keys that close with this element.
void ValidatorImpl::end_identity_constraints(ElementFrame& f, bool complex,
                                             const std::optional<TypedValue>& field_value) {
  // Outside every constraint's scope, as nearly every element of an invoice is, nothing
  // closes and nothing reaches the parent.
  if (identity_scopes.empty() && table_scopes.back().empty()) {
    // The scope pushed by push_element_frame goes even when there is nothing to do, or later ends
    // would work on the wrong one.
    table_scopes.pop_back();
    return;
  }
  std::vector<IdentityFinding> gathered = close_identity_fields(f, complex, field_value);
  // The gathered findings, each against the element that owns its constraint.
  for (IdentityFinding& g : gathered) {
    push_frame_diagnostic(std::move(g.diagnostic));
    ElementFrame& owner = g.owner_depth < frames.size() ? frames[g.owner_depth] : f;
    if (owner.validity == Validity::Valid) owner.validity = Validity::Invalid;
  }
  // The scopes of this element end.
  TableScope& own_tables = table_scopes.back();
  std::vector<IdentityScope> keyrefs = close_identity_scopes(own_tables);
  if (check_keyrefs(keyrefs, own_tables) && f.validity == Validity::Valid) {
    f.validity = Validity::Invalid;
  }
  // This element's tables reach its parent.
  TableScope finished = std::move(table_scopes.back());
  // The finished tables are moved out first, so after the pop back() is the parent's scope. At the
  // root there is no parent and they are dropped.
  table_scopes.pop_back();
  if (!table_scopes.empty()) merge_table_scope(table_scopes.back(), std::move(finished));
}

// The fields of the selected nodes that close with this element take their values, and a
// node whose selector step closes enters its table as a row; the findings with their owners.
std::vector<IdentityFinding> ValidatorImpl::close_identity_fields(
    const ElementFrame& f, bool complex, const std::optional<TypedValue>& field_value) {
  std::vector<IdentityFinding> gathered;
  auto gather = [&](std::string_view code, std::string message, std::size_t owner) {
    gathered.push_back({ValidationDiagnostic{std::move(message), current_location, std::nullopt,
                                             code, std::nullopt},
                        owner});
  };
  const std::string constraint_field_message =
      "Identity constraint '{}': field {} matches more than one node";
  for (IdentityScope& scope : identity_scopes) {
    const std::string_view cname = schema.name_table.view(scope.table.name);
    for (SelectedNode& node : scope.selected) {
      for (std::size_t i = 0; i < node.field_axes.size(); ++i) {
        ActiveAxis& axis = node.field_axes[i];
        // The step back comes before the match is tested, so the depth stays right for fields that
        // do not match here.
        retreat_axis(axis);
        if (!axis.matched_at_end) continue;
        if (node.match_counts[i] != 0) {
          // Zero means unmatched, so the count stops at 255 instead of wrapping. The first value
          // stays in place.
          if (node.match_counts[i] < 255) ++node.match_counts[i];
          gather("cvc-identity-constraint.4.2.1",
                 fill(constraint_field_message, {cname, std::to_string(i + 1)}), scope.owner_depth);
          continue;
        }
        node.match_counts[i] = 1;
        // The field has been counted as matched but gets no value, so a later match is still
        // reported as a second one.
        if (complex) {
          gather("cvc-identity-constraint.4",
                 fill("Identity constraint '{}': field matched an element with complex content "
                      "type (element-only or mixed); typed field values must be simple-typed",
                      {cname}),
                 scope.owner_depth);
        } else if (field_value) {
          node.values[i] = KeyFieldValue{true, std::string(f.collected_text.view()),
                                         clone_typed_value(*field_value)};
        } else if (f.nilled) {
          // A nilled element counts as present with empty text, so it satisfies a Key and equals
          // another nilled field.
          node.values[i] = KeyFieldValue{true, std::string(), std::nullopt};
        }
      }
    }
    // The selector steps back after the fields: a field of "." takes its value at the same end
    // that closes its node, and the row needs that value.
    retreat_axis(scope.selector);
    if (scope.selector.matched_at_end && !scope.selected.empty()) {
      // Nested nodes close innermost first, so the one closing now is the last selected.
      SelectedNode node = std::move(scope.selected.back());
      scope.selected.pop_back();
      KeyTuple t = std::move(node.values);
      IdentityTable& table = scope.table;
      bool duplicate = false;
      if (table.kind == IdentityConstraintKind::Key) {
        // The lookup comes before the row is pushed, or the row would find itself.
        duplicate = find_key_tuple(table.index, table.rows, t);
        if (!all_present(t)) {
          gather("cvc-identity-constraint.4.2.1",
                 fill("Key constraint '{}': not all fields have values", {cname}),
                 scope.owner_depth);
        }
        if (duplicate) {
          gather("cvc-identity-constraint.4.2.2",
                 fill("Key constraint '{}': duplicate key value detected", {cname}),
                 scope.owner_depth);
        }
      } else if (table.kind == IdentityConstraintKind::Unique) {
        // Unlike a Key, a Unique constraint accepts missing fields, and a tuple with one is left
        // out of the duplicate test.
        duplicate = all_present(t) && find_key_tuple(table.index, table.rows, t);
        if (duplicate) {
          gather("cvc-identity-constraint.4.2.2",
                 fill("Unique constraint '{}': duplicate key value detected", {cname}),
                 scope.owner_depth);
        }
      }
      // Rows with findings are stored too. An incomplete one cannot satisfy a keyref, since
      // check_keyrefs looks up complete rows and absent never equals present.
      table.rows.push_back(std::move(t));
      if (table.kind != IdentityConstraintKind::Keyref) {
        index_key_row(table.index, table.rows, table.rows.size() - 1);
      }
    }
  }
  return gathered;
}

// The scopes whose selector ended here: their key and unique tables join this element's
// tables, their keyrefs are returned for checking.
std::vector<IdentityScope> ValidatorImpl::close_identity_scopes(TableScope& own_tables) {
  std::vector<IdentityScope> keyrefs;
  for (std::size_t i = 0; i < identity_scopes.size();) {
    if (identity_scopes[i].selector.active) {
      ++i;
      continue;
    }
    IdentityScope removed = std::move(identity_scopes[i]);
    // The last scope fills the gap and i stays put, so the moved scope is tested next. The guard
    // avoids moving a scope onto itself; the order of scopes is not kept.
    if (i + 1 != identity_scopes.size()) identity_scopes[i] = std::move(identity_scopes.back());
    identity_scopes.pop_back();
    if (removed.table.kind == IdentityConstraintKind::Keyref) {
      // Held back until the loop is done, because the key it refers to may close later in the same
      // pass.
      keyrefs.push_back(std::move(removed));
      continue;
    }
    // A table may already be here from a descendant with the same constraint, merged up when that
    // element ended.
    auto it = own_tables.find(removed.constraint);
    if (it == own_tables.end()) {
      own_tables.emplace(removed.constraint, std::move(removed.table));
    } else {
      merge_key_table(it->second, std::move(removed.table));
    }
  }
  return keyrefs;
}

// Each keyref row finds its key among this element's tables; true when one did not.
bool ValidatorImpl::check_keyrefs(const std::vector<IdentityScope>& keyrefs,
                                  const TableScope& own_tables) {
  bool keyref_failed = false;
  for (const IdentityScope& k : keyrefs) {
    const std::string_view kname = schema.name_table.view(k.table.name);
    // Without a target this is reported once per scope, even when the keyref selected no rows.
    if (!k.refer_target) {
      std::string refer = "<unknown>";
      const IdentityConstraintDef* def = schema.identity_constraints.get(k.constraint);
      auto cached = identity_constraint_cache.find(k.constraint);
      if (def && def->refer &&
          !(cached != identity_constraint_cache.end() && cached->second.failed)) {
        refer = expanded_name(schema.name_table, def->refer->namespace_id, def->refer->local);
      }
      push_frame_diagnostic(ValidationDiagnostic{
          fill("Keyref '{}' references unknown constraint '{}'", {kname, refer}), current_location,
          std::nullopt, "cvc-identity-constraint.4.3", std::nullopt});
      keyref_failed = true;
      continue;
    }
    // own_tables holds keys from this element and those passed up by its descendants, so a key
    // scope still open on an ancestor is not seen. With no table at all, each complete row fails.
    auto target = own_tables.find(*k.refer_target);
    std::string target_name;
    if (target != own_tables.end()) {
      target_name = schema.name_table.view(target->second.name);
    } else if (const IdentityConstraintDef* d = schema.identity_constraints.get(*k.refer_target)) {
      target_name = schema.name_table.view(d->name);
    }
    for (const KeyTuple& row : k.table.rows) {
      // A keyref row with a missing field refers to nothing and passes.
      if (!all_present(row)) continue;
      if (target != own_tables.end() &&
          find_key_tuple(target->second.index, target->second.rows, row)) {
        continue;
      }
      push_frame_diagnostic(ValidationDiagnostic{
          fill("Keyref constraint '{}': no matching key value found in referenced "
               "constraint '{}'",
               {kname, target_name}),
          current_location, std::nullopt, "cvc-identity-constraint.4.3", std::nullopt});
      keyref_failed = true;
    }
  }
  return keyref_failed;
}

}  // namespace corvel::validation
