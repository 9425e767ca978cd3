// Element frames from the pool, and the positions of elements among like-named siblings.
#include "validation/validator.hpp"

namespace corvel::validation {
namespace {

constexpr std::size_t kLinearNames = 4;      // distinct names before the table is used
constexpr std::size_t kLinearOverflow = 32;  // overflow entries before they are hashed

// The flag has three states: 0 for a name without a namespace, 1 when namespace_id holds one, and
// 2 for an empty entry, which matches nothing.
bool same_name(const SiblingEntry& e, std::optional<NameId> ns, NameId local) {
  if (e.namespace_flag == 2 || e.local != local) return false;
  return ns ? e.namespace_flag == 1 && e.namespace_id == *ns : e.namespace_flag == 0;
}

// Multiplies the packed name and keeps the top 6 bits, so the slot lies in 0 to 63. The all-ones
// upper half sets a name without a namespace apart from one in namespace 0. Names may share a
// slot, so a hit still needs same_name.
std::uint8_t slot_of(std::optional<NameId> ns, NameId local) {
  const std::uint64_t k =
      (ns ? std::uint64_t{*ns} << 32 : 0xFFFFFFFF00000000ull) | std::uint64_t{local};
  return static_cast<std::uint8_t>((k * 0x9E3779B97F4A7C15ull) >> 58);
}

// Entry 0 lives in first and entry i in more[i - 1], so entry 3 is more[2]. The reference can go
// stale when more grows.
SiblingEntry& entry_at(SiblingCounter& c, std::uint32_t i) {
  return i == 0 ? c.first : c.more[i - 1];
}

std::size_t entry_count(const SiblingCounter& c) {
  return c.first.namespace_flag == 2 ? 0 : 1 + c.more.size();
}

std::optional<NameId> entry_namespace(const SiblingEntry& e) {
  return e.namespace_flag == 1 ? std::optional<NameId>(e.namespace_id) : std::nullopt;
}

std::optional<std::uint32_t> find_entry(SiblingCounter& c, std::optional<NameId> ns, NameId local) {
  if (c.indexed) {
    // Slots store index + 1, leaving 0 for an empty slot. A slot taken by another name sends the
    // search on to the overflow.
    const std::uint32_t slot = c.table->slots[slot_of(ns, local)];
    if (slot != 0 && same_name(entry_at(c, slot - 1), ns, local)) return slot - 1;
    if (c.table->overflow.size() <= kLinearOverflow) {
      for (std::uint32_t i : c.table->overflow) {
        if (same_name(entry_at(c, i), ns, local)) return i;
      }
      return std::nullopt;
    }
    auto it = c.table->overflow_index.find(NameKey::of(ns, local));
    if (it != c.table->overflow_index.end()) return it->second;
    return std::nullopt;
  }
  const std::size_t n = entry_count(c);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (same_name(entry_at(c, i), ns, local)) return i;
  }
  return std::nullopt;
}

}  // namespace

// Entry i must already be stored with its slot computed. The first name to reach a slot keeps it
// and later ones go to overflow, so find_entry looks in both.
void index_sibling_entry(SiblingCounter& c, std::uint32_t i) {
  SiblingTable& t = *c.table;
  SiblingEntry& e = entry_at(c, i);
  if (t.slots[e.slot] == 0) {
    t.slots[e.slot] = i + 1;
    return;
  }
  t.overflow.push_back(i);
  if (t.overflow.size() > kLinearOverflow) {
    // The 33rd overflow entry hashes the whole list, entry i included since it was just pushed;
    // after that, entries are added one at a time.
    if (t.overflow_index.empty()) {
      for (std::uint32_t j : t.overflow) {
        const SiblingEntry& o = entry_at(c, j);
        t.overflow_index.emplace(NameKey::of(entry_namespace(o), o.local), j);
      }
    } else {
      t.overflow_index.emplace(NameKey::of(entry_namespace(e), e.local), i);
    }
  }
}

// Returns the 1-based position among siblings of the same name: children a, b, a give 1, 1, 2. A
// run of equal names is answered from the last entry without a search.
std::uint64_t sibling_position(SiblingCounter& c, std::optional<NameId> ns, NameId local) {
  if (entry_count(c) > 0) {
    SiblingEntry& last = entry_at(c, c.last);
    if (same_name(last, ns, local)) return ++last.count;
  }
  if (auto hit = find_entry(c, ns, local)) {
    c.last = *hit;
    return ++entry_at(c, *hit).count;
  }
  SiblingEntry e;
  e.namespace_flag = ns ? 1 : 0;
  e.namespace_id = ns.value_or(0);
  e.count = 1;
  e.local = local;
  e.slot = slot_of(ns, local);
  std::uint32_t index;
  if (c.first.namespace_flag == 2) {
    c.first = e;
    index = 0;
  } else {
    c.more.push_back(e);
    index = static_cast<std::uint32_t>(c.more.size());
  }
  c.last = index;
  if (c.indexed) {
    index_sibling_entry(c, index);
  } else if (entry_count(c) > kLinearNames) {
    // The fifth distinct name switches to the table and indexes all five entries. A table left
    // from an earlier parent is reused, which relies on clear_sibling_counter having emptied it.
    if (!c.table) c.table = std::make_unique<SiblingTable>();
    c.indexed = true;
    for (std::uint32_t i = 0; i < entry_count(c); ++i) index_sibling_entry(c, i);
  }
  return 1;
}

void clear_sibling_counter(SiblingCounter& c) {
  const bool was_empty = c.first.namespace_flag == 2;
  c.first.namespace_flag = 2;
  if (was_empty) return;
  if (c.indexed) {
    SiblingTable& t = *c.table;
    // Resetting just the slots in use avoids wiping the table. It must come before more is
    // cleared; first.slot is still readable because only the flag was changed.
    t.slots[c.first.slot] = 0;
    for (const SiblingEntry& e : c.more) t.slots[e.slot] = 0;
    t.overflow.clear();
    // Emptying a hash map clears all its buckets, as many as it ever had: one parent with
    // thousands of child names would make every later parent at its depth pay for them.
    if (!t.overflow_index.empty()) t.overflow_index = {};
  }
  c.indexed = false;
  c.more.clear();
  c.last = 0;
}

ElementFrame& FrameStack::next() {
  // open_ is not advanced here, so calling next again before the frame is opened yields the same
  // frame. A reused frame keeps its old names until acquire_element_frame sets them.
  if (frames_.size() == open_) return frames_.emplace_back();
  ElementFrame& f = frames_[open_];
  f.diagnostic_codes.clear();
  f.base_uri.clear();
  f.collected_text.clear();
  f.attribute_names.clear();
  // The matcher is left: every start sets it, and the start of an undeclared element reuses
  // the one in place when it is anyType's.
  f.typed_value.reset();
  f.declaration.reset();
  f.serial = 0;
  f.governing_type.reset();
  f.notation.reset();
  f.nilled = f.value_constraint_applied = f.child_not_full = f.child_attempted = false;
  f.attribute_not_full = f.attribute_attempted = f.assessed = f.base_uri_set = false;
  f.has_id_attribute = f.text_seen = f.child_seen = false;
  f.validity = Validity::NotKnown;
  f.process_contents = ProcessContents::Strict;
  f.xsi_type_used = 255;
  f.content_kind.reset();
  return f;
}

ElementFrame& ValidatorImpl::acquire_element_frame(NameId local, std::optional<NameId> ns) {
  ElementFrame& f = frames.next();
  f.namespace_id = ns;
  f.local_name = local;
  return f;
}

void ValidatorImpl::push_element_frame(ElementFrame& frame) {
  frame.serial = element_serial++;
  // Only a namespace's first element is kept: the map is looked at when the namespace changes.
  if (!xsd11() && (!last_element_namespace || *last_element_namespace != frame.namespace_id)) {
    first_element_in_namespace.try_emplace(NameKey::of(frame.namespace_id, 0), frame.serial);
    last_element_namespace = frame.namespace_id;
  }
  // The depth is read before this element's own step is pushed, so siblings share one counter and
  // the root uses counter 0.
  const std::size_t depth = path_steps.size();
  if (sibling_counters.size() < depth + 1) sibling_counters.resize(depth + 1);
  const std::uint64_t position =
      sibling_position(sibling_counters[depth], frame.namespace_id, frame.local_name);
  path_steps.push_back(PathStep{frame.namespace_id ? 1 : 0, frame.namespace_id.value_or(0),
                                position, frame.local_name});
  // frames.back() is still the parent here, so this has to run before frames.open().
  frame.base_uri = frames.empty() ? base_uri : frames.back().base_uri;
  frames.open();
  // end_identity_constraints pops this scope again, so starts and ends must pair up.
  table_scopes.emplace_back();
  state = ValidatorState::Element;
}

}  // namespace corvel::validation
