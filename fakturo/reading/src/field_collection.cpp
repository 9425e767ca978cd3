#include "fakturo/reading/field_collection.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>

#include "base/base64.hpp"
#include "base/huge_pages.hpp"
#include "base/sha256.hpp"
#include "base/white_space.hpp"
#include "fakturo/model/bt_labels.hpp"
#include "fakturo/model/value_excerpt.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kEmbeddedFileName = "eingebettete Datei";

// "Anlage {} ({}): Base64-Inhalt ist nicht dekodierbar." with the file name and MIME code.
std::string undecodable_attachment(std::string_view name, std::string_view mime) {
  return "Anlage " + value_excerpt(name) + " (" + value_excerpt(mime) +
         "): Base64-Inhalt ist nicht dekodierbar.";
}

// The name that an alternative of a step compares: everything after its first ":".
std::string_view compared_name(std::string_view alternative) {
  const std::size_t colon = alternative.find(':');
  return colon == std::string_view::npos ? alternative : alternative.substr(colon + 1);
}

// Calls f(step) for every non-empty step of the path.
template <class F>
void for_each_step(std::string_view path, F&& f) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    if (!step.empty() && !f(step)) return;
    if (slash == std::string_view::npos) return;
    path.remove_prefix(slash + 1);
  }
}

// The local names that one step compares, as ids of the document's name table: a name that
// the table lacks names no element of the document. A child then costs an id comparison, not a
// look at its name's text.
class StepTest {
 public:
  StepTest() = default;
  StepTest(std::string_view step, const xpath::NameTable& names) : step_(step) {
    for (;;) {
      const std::size_t bar = step.find('|');
      if (const auto id = names.find(compared_name(step.substr(0, bar)))) {
        if (count_ == ids_.size()) {
          by_text_ = true;  // more alternatives than ids kept: compared by their texts
          return;
        }
        ids_[count_++] = *id;
      }
      if (bar == std::string_view::npos) return;
      step.remove_prefix(bar + 1);
    }
  }

  // The same test comparing the same text kept elsewhere.
  StepTest over(std::string_view step) const {
    StepTest copy = *this;
    copy.step_ = step;
    return copy;
  }

  // No element of the document has a name that the step compares: the path reaches nothing.
  bool matches_nothing() const { return count_ == 0 && !by_text_; }

  bool matches(xpath::StringId local, const xpath::NameTable& names) const {
    if (by_text_) return step_matches(step_, names.text(local));
    for (std::size_t i = 0; i < count_; ++i)
      if (ids_[i] == local) return true;
    return false;
  }

 private:
  std::string_view step_;
  std::array<xpath::StringId, 4> ids_{};
  std::size_t count_ = 0;
  bool by_text_ = false;
};

// The tests of the steps asked before, per step text and name table: the readers ask the
// same few dozen steps for every line, and a look-up of each alternative in the table costs
// more than the walk over the children. A slot is found by the address of the text, in a set of
// a few slots, so that two steps whose addresses meet in one set do not push each other out
// for every line; a slot is kept while its text, its table and the table's size (a name
// interned later may change the ids) are the same; a test then compares the slot's own copy of
// the text.
class StepMemo {
 public:
  const StepTest& test(std::string_view step, const xpath::NameTable& names) {
    const auto address = reinterpret_cast<std::uintptr_t>(step.data());
    const std::size_t set = ((address >> 3) * 0x9E3779B97F4A7C15ULL) >> (64 - kSetBits);
    Slot* ways = &slots_[set * kWays];
    for (std::size_t w = 0; w < kWays; ++w) {
      Slot& slot = ways[w];
      if (slot.address == address && slot.serial == names.serial() &&
          slot.strings == names.string_count() && slot.text == step)
        return slot.test;
    }
    // The ways of a set are taken in turn.
    std::uint8_t& next = next_way_[set];
    Slot& slot = ways[next];
    next = static_cast<std::uint8_t>((next + 1) % kWays);
    slot.address = address;
    slot.text.assign(step);
    slot.serial = names.serial();
    slot.strings = names.string_count();
    slot.test = StepTest(slot.text, names);
    return slot.test;
  }

 private:
  static constexpr unsigned kSetBits = 6;
  static constexpr std::size_t kWays = 4;
  struct Slot {
    std::uintptr_t address = 0;
    std::string text;
    std::uint64_t serial = 0;
    std::size_t strings = 0;
    StepTest test;
  };
  std::array<Slot, (std::size_t{1} << kSetBits) * kWays> slots_;
  std::array<std::uint8_t, std::size_t{1} << kSetBits> next_way_{};
};

const StepTest& step_test(std::string_view step, const xpath::NameTable& names) {
  // On the heap: 24 KiB in the static thread-local block would be cleared (a page fault each
  // 4 KiB) for every thread the process starts, also for those that never read an invoice.
  thread_local std::unique_ptr<StepMemo> memo;
  if (!memo) memo = std::make_unique_for_overwrite<StepMemo>();
  return memo->test(step, names);
}

// The element children of a node, each with its expanded name, from the document's list.
std::span<const xpath::Document::ElementChild> element_children(xpath::Node e) {
  return e.document()->element_children(e.id());
}

xpath::StringId local_of(const xpath::NameTable& names, const xpath::Document::ElementChild& c) {
  return names.name_local(c.name);
}

}  // namespace

bool step_matches(std::string_view step, std::string_view local) {
  for (;;) {
    const std::size_t bar = step.find('|');
    if (compared_name(step.substr(0, bar)) == local) return true;
    if (bar == std::string_view::npos) return false;
    step.remove_prefix(bar + 1);
  }
}

std::vector<xpath::Node> select_children(xpath::Node e, std::string_view step) {
  std::vector<xpath::Node> out;
  if (!e) return out;
  const xpath::NameTable& names = e.document()->names();
  const StepTest& test = step_test(step, names);
  if (test.matches_nothing()) return out;
  for (const auto& c : element_children(e)) {
    if (test.matches(local_of(names, c), names)) out.emplace_back(e.document(), c.id);
  }
  return out;
}

xpath::Node first_child(xpath::Node e, std::string_view step) {
  if (!e) return {};
  const xpath::NameTable& names = e.document()->names();
  const StepTest& test = step_test(step, names);
  if (test.matches_nothing()) return {};
  for (const auto& c : element_children(e)) {
    if (test.matches(local_of(names, c), names)) return xpath::Node(e.document(), c.id);
  }
  return {};
}

std::vector<xpath::Node> select_all(xpath::Node e, std::string_view path) {
  if (!e) return {};
  const xpath::NameTable& names = e.document()->names();
  std::vector<xpath::Node> current{e};
  bool empty = false;
  for_each_step(path, [&](std::string_view step) {
    const StepTest& test = step_test(step, names);
    if (test.matches_nothing()) {
      current.clear();
      empty = true;
      return false;
    }
    std::vector<xpath::Node> next;
    for (xpath::Node n : current) {
      for (const auto& c : element_children(n)) {
        if (test.matches(local_of(names, c), names)) next.emplace_back(e.document(), c.id);
      }
    }
    current = std::move(next);
    empty = current.empty();
    return !empty;
  });
  return current;
}

// Depth-first over the steps, so that the first hit ends the search; since every element a
// path reaches lies at the same depth, the first found is the first in document order.
xpath::Node first_at(xpath::Node e, std::string_view path) {
  if (!e) return {};
  // Most paths are one step: the first child it matches, without the arrays of the walk.
  if (!path.empty() && path.find('/') == std::string_view::npos) return first_child(e, path);
  // The readers' paths have a handful of steps: keep them and the walk in fixed arrays.
  constexpr std::size_t kMaxSteps = 8;
  const xpath::NameTable& names = e.document()->names();
  std::array<StepTest, kMaxSteps> steps;
  std::size_t count = 0;
  bool too_long = false;
  bool reaches_nothing = false;
  for_each_step(path, [&](std::string_view s) {
    if (count == kMaxSteps) {
      too_long = true;
      return false;
    }
    steps[count] = step_test(s, names).over(s);  // the memo's slot may be taken by the next
    reaches_nothing = steps[count++].matches_nothing();
    return !reaches_nothing;
  });
  if (reaches_nothing) return {};
  if (too_long) {
    const std::vector<xpath::Node> all = select_all(e, path);
    return all.empty() ? xpath::Node() : all.front();
  }
  if (count == 0) return e;
  using Children = std::span<const xpath::Document::ElementChild>;
  std::array<Children, kMaxSteps> left;  // one level per step: the children not yet looked at
  std::size_t depth = 0;
  left[depth++] = element_children(e);
  while (depth > 0) {
    const std::size_t level = depth - 1;
    if (left[level].empty()) {
      --depth;
      continue;
    }
    const xpath::Document::ElementChild c = left[level].front();
    left[level] = left[level].subspan(1);
    if (!steps[level].matches(local_of(names, c), names)) continue;
    const xpath::Node n(e.document(), c.id);
    if (level + 1 == count) return n;
    left[depth++] = element_children(n);
  }
  return {};
}

OptText node_text(xpath::Node e) {
  if (!e) return std::nullopt;
  const std::string_view t = base::trim_white_space(e.string_value());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

OptText raw_text_at(xpath::Node e, std::string_view path) {
  const xpath::Node t = first_at(e, path);
  if (!t) return std::nullopt;
  return std::string(t.string_value());
}

OptText attribute_value(xpath::Node e, std::string_view name) {
  if (!e.is_element()) return std::nullopt;
  for (xpath::Node a : e.attributes()) {
    if (a.local_name() != name) continue;
    const std::string_view v = base::trim_white_space(a.string_value());
    if (v.empty()) return std::nullopt;
    return std::string(v);
  }
  return std::nullopt;
}

// Parents with at most this many element children have them counted for each path asked for;
// the children of a larger parent are counted once, for all of them.
constexpr std::uint32_t kCountedInPlace = 32;

std::uint32_t FieldCollector::position_of(xpath::Node e, xpath::Node parent) {
  const xpath::NameTable& names = e.document()->names();
  auto it = child_places_.find(parent.id());
  if (it == child_places_.end()) {
    const xpath::StringId local = names.name_local(e.name_id());
    const auto children = element_children(parent);
    if (children.size() <= kCountedInPlace) {
      std::uint32_t position = 0;
      std::uint32_t count = 0;
      for (const auto& c : children) {
        if (local_of(names, c) != local) continue;
        ++count;
        if (c.id == e.id()) position = count;
      }
      return count >= 2 ? position : 0;
    }
    // Every element child of the parent once: its place among those of its local name,
    // counted in an array by name id (ids are dense) that is cleared again by the same walk.
    if (local_counts_.size() < names.string_count()) local_counts_.resize(names.string_count(), 0);
    std::vector<ChildPlace> places;
    places.reserve(children.size());
    for (const auto& c : children) places.push_back({c.id, ++local_counts_[local_of(names, c)], 0});
    for (std::size_t i = 0; i < children.size(); ++i) {
      places[i].count = local_counts_[local_of(names, children[i])];
    }
    for (const auto& c : children) local_counts_[local_of(names, c)] = 0;
    it = child_places_.emplace(parent.id(), std::move(places)).first;
  }
  // The children lie in document order, so their ids ascend.
  const std::vector<ChildPlace>& places = it->second;
  const ChildPlace& place =
      *std::lower_bound(places.begin(), places.end(), e.id(),
                        [](const ChildPlace& p, xpath::NodeId id) { return p.id < id; });
  return place.count >= 2 ? place.position : 0;
}

// Namespace declarations of the whole document looked at when a URI has several prefixes.
// Real invoices bind each URI once; the bound keeps a document with millions of duplicate
// bindings from turning every path into a long scan (past it, the element's own prefix is used,
// which is bound to its namespace all the same).
constexpr std::uint64_t kNamespaceWalkBudget = 4'000'000;

void FieldCollector::index_namespaces(const xpath::Document& doc) {
  // Everything cached belongs to one document.
  indexed_ = &doc;
  entered_.clear();
  child_places_.clear();
  uri_prefix_.clear();
  walked_.clear();
  declarations_.clear();
  walk_budget_ = kNamespaceWalkBudget;
  step_names_.clear();
  for (const xpath::NodeId id : doc.declaring_elements()) {
    for (const xpath::NamespaceBinding& b : doc.namespace_declarations(id)) {
      const auto uri = doc.names().find(b.uri);
      if (b.uri.empty() || !uri) continue;  // a URI that no name uses names no element
      auto [it, inserted] = uri_prefix_.try_emplace(*uri, std::string(b.prefix));
      if (!inserted && it->second && *it->second != b.prefix) it->second.reset();
    }
  }
}

const std::vector<xpath::NamespaceBinding>& FieldCollector::declarations(xpath::Node e) {
  auto it = declarations_.find(e.id());
  if (it == declarations_.end()) {
    it = declarations_.emplace(e.id(), e.document()->namespace_declarations(e.id())).first;
  }
  return it->second;
}

// The prefix that names e's namespace first among the bindings in scope at e: e's own
// declarations in attribute order, then those of its ancestors that no nearer element
// redeclares. "" for the default namespace.
std::string_view FieldCollector::prefix_for(xpath::Node e) {
  const xpath::Document& doc = *e.document();
  const xpath::StringId uri = doc.names().name_uri(e.name_id());
  if (auto only = uri_prefix_.find(uri); only != uri_prefix_.end() && only->second) {
    return *only->second;  // the one binding of this URI is the one e is written with
  }
  // Several prefixes name the URI: walk the scopes. Elements without declarations share the
  // scope of their nearest ancestor with declarations.
  xpath::Node owner = e;
  while (owner && owner.is_element() && declarations(owner).empty()) {
    owner = owner.parent();
  }
  const std::uint64_t key = (std::uint64_t{owner.id()} << 32) | uri;
  if (auto known = walked_.find(key); known != walked_.end()) return known->second;
  const std::string_view ns = e.namespace_uri();
  std::string found(e.prefix());
  std::unordered_set<std::string_view> hidden;  // prefixes that nearer elements declare
  bool done = false;
  for (xpath::Node n = owner; !done && n && n.is_element(); n = n.parent()) {
    const std::vector<xpath::NamespaceBinding>& bindings = declarations(n);
    for (const xpath::NamespaceBinding& b : bindings) {
      if (walk_budget_ == 0) {
        done = true;
        break;
      }
      --walk_budget_;
      if (hidden.count(b.prefix)) continue;
      if (b.uri == ns) {
        found = std::string(b.prefix);
        done = true;
        break;
      }
    }
    if (done) break;
    for (const xpath::NamespaceBinding& b : bindings) hidden.insert(b.prefix);
  }
  return walked_[key] = found;
}

// The element's name as its step writes it: "prefix:local", "xml:local" or "local".
std::uint32_t FieldCollector::step_name(xpath::Node e) {
  const xpath::NameId id = e.name_id();
  if (id < step_names_.size() && step_names_[id] != 0) return step_names_[id] - 1;
  const xpath::Document& doc = *e.document();
  const std::string_view ns = e.namespace_uri();
  // The step of an element of no namespace, of the xml namespace or of a URI bound to one
  // prefix only is the same wherever the element stands: written once per expanded name.
  bool same_everywhere = true;
  name_.clear();
  if (ns == xpath::kXmlNamespace) {
    name_ = "xml:";
  } else if (!ns.empty()) {
    const auto only = uri_prefix_.find(doc.names().name_uri(id));
    same_everywhere = only != uri_prefix_.end() && only->second.has_value();
    const std::string_view prefix = prefix_for(e);
    if (!prefix.empty()) name_.append(prefix).push_back(':');
  }
  name_.append(e.local_name());
  // A step kept per expanded name is written once and needs no look-up for an equal text.
  const bool kept = same_everywhere && id < doc.names().name_count();
  const std::uint32_t step = kept ? table_->add_name(name_) : table_->name(name_);
  if (kept) {
    if (id >= step_names_.size()) step_names_.resize(doc.names().name_count(), 0);
    step_names_[id] = step + 1;
  }
  return step;
}

LocationPath FieldCollector::path_of(xpath::Node e) {
  if (!e || !e.is_element()) return {};
  if (indexed_ != e.document()) index_namespaces(*e.document());
  // The element and those above it up to the nearest that the last path entered (the readers
  // ask in document order: mostly for a sibling or a child of the last element), from the top
  // down; iterative, whatever the depth. The entered elements, each above the next, have
  // ascending ids: a binary search finds an ancestor among them.
  chain_.clear();
  std::size_t kept = 0;  // elements the last path asked for shares with this one
  for (xpath::Node n = e; n && n.is_element(); n = n.parent()) {
    const auto at =
        std::lower_bound(entered_.begin(), entered_.end(), n.id(),
                         [](const Entered& x, xpath::NodeId id) { return x.node < id; });
    if (at != entered_.end() && at->node == n.id()) {
      kept = static_cast<std::size_t>(at - entered_.begin()) + 1;
      break;
    }
    chain_.push_back(n);
  }
  std::reverse(chain_.begin(), chain_.end());
  entered_.resize(kept);
  for (const xpath::Node n : chain_) {
    const std::uint32_t parent = entered_.empty() ? LocationTable::kTop : entered_.back().element;
    const xpath::Node above = n.parent();
    const std::uint32_t position = above && above.is_element() ? position_of(n, above) : 0;
    entered_.push_back({n.id(), table_->add(parent, step_name(n), position)});
  }
  return LocationPath(table_, entered_.back().element);
}

void FieldCollector::expect_lines_like(LineStart start, std::span<const xpath::Node> lines_left) {
  if (lines_left.empty()) return;
  const xpath::Document& doc = *lines_left.front().document();
  const std::uint64_t nodes =
      doc.subtree_end(lines_left.back().id()) - std::uint64_t{lines_left.front().id()};
  const std::uint64_t per_line = fields.size() - start.fields;
  base::reserve_in_huge_pages(fields,
                              fields.size() + std::min(per_line * lines_left.size(), nodes / 2));
  const std::uint64_t elements_per_line = table_->size() - start.elements;
  table_->reserve(table_->size() + std::min(elements_per_line * lines_left.size(), nodes));
}

void push_field(FieldCollector& fc, std::string_view bt, std::string value, xpath::Node e) {
  LocationPath path = fc.path_of(e);
  InvoiceField& field = fc.fields.emplace_back();  // made in place: no field moved after
  field.bt = lasting_bt_id(bt);
  field.label = bt_label(bt);
  field.value = std::move(value);
  field.path = std::move(path);
  field.context = fc.context;
}

OptText push_text_field(FieldCollector& fc, xpath::Node e, std::string_view path,
                        std::string_view bt) {
  const xpath::Node t = first_at(e, path);
  OptText text = node_text(t);
  if (text) push_field(fc, bt, *text, t);
  return text;
}

std::optional<Identifier> push_identifier(FieldCollector& fc, xpath::Node e, std::string_view bt) {
  OptText text = node_text(e);
  if (!text) return std::nullopt;
  OptText scheme = attribute_value(e, "schemeID");
  push_field(fc, bt, scheme ? *text + "  [" + *scheme + "]" : *text, e);
  return Identifier{std::move(*text), std::move(scheme)};
}

void read_attachment(InvoiceModel& model, InvoiceAttachment& attachment, xpath::Node e,
                     FieldCollector& fc) {
  const std::string what =
      (attachment.filename ? *attachment.filename : std::string(kEmbeddedFileName)) + " (" +
      attachment.mime.value_or("") + ")";
  push_field(fc, "BT-125", what, e);
  // Read where the tree holds it and hashed piece by piece: an attachment of many megabytes
  // is neither copied nor held decoded. A piece of 12 KiB lies in stack pages that the check
  // has touched already; one of 48 KiB took some eight page faults of its own.
  base::Base64Reader reader(e.string_value(), base::Base64Blanks::unicode_white_space);
  base::Sha256 digest;
  std::array<char, 3 << 12> piece;
  while (const std::size_t n = reader.read(piece.data(), piece.size())) {
    digest.update(std::string_view(piece.data(), n));
  }
  if (reader.failure()) {
    model.parse_warnings.push_back(undecodable_attachment(
        attachment.filename ? std::string_view(*attachment.filename) : kEmbeddedFileName,
        attachment.mime ? std::string_view(*attachment.mime) : std::string_view()));
    return;
  }
  attachment.size = reader.decoded();
  attachment.sha256 = digest.hex();
  attachment.has_content = true;
}

}  // namespace fakturo
