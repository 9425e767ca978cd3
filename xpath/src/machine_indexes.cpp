// The evaluator's use of the document indexes (document_indexes.hpp): keyed steps, preceding
// windows and ancestors by name. Each answers exactly as the plain evaluation would, or declines
// and lets it run.
#include <algorithm>
#include <string>
#include <utility>

#include "machine.hpp"

namespace xpath::detail {

namespace {

// A keyed step pays for its index from this many candidate nodes on, and from its second
// evaluation from the same inputs on (the first runs as usual: most run once).
constexpr std::size_t kKeyedCandidates = 16;
// A keyed step that met this many inputs for the first time, and few again, is left alone.
constexpr std::uint32_t kFreshSites = 64;
// An ancestor step by name walks this many ancestors before it asks the index of the name.
constexpr std::size_t kWalkedAncestors = 32;

bool cancelled(const DynamicError& e) { return std::string_view(e.code) == "FOER0000"; }
bool past_a_limit(const DynamicError& e) { return std::string_view(e.code) == "XPDY0130"; }

[[noreturn]] void rethrow(const CaughtError& e, const Expr* located_at) {
  if (e.at) throw LocatedError{e.error, e.at};
  if (located_at) throw LocatedError{e.error, located_at};
  throw e.error;
}

// Thrown out of an index build when the evaluation met one of its limits: the build is given up
// and the plain evaluation runs, which meets the limit where it would.
struct GiveUp {};

}  // namespace

// --- keyed steps ---

DocumentIndexes::KeyedPlanSlot* Machine::keyed_slot(const Expr& step) {
  if (!may_be_keyed(step)) return nullptr;
  // One step is mostly evaluated many times in a row (once per line).
  if (indexes_.last_step == &step && indexes_.last_slot->program == prog_->serial)
    return indexes_.last_slot->plan ? indexes_.last_slot : nullptr;
  DocumentIndexes::KeyedPlanSlot& slot = indexes_.keyed_plans[&step];
  indexes_.last_step = &step;
  indexes_.last_slot = &slot;
  if (slot.program != prog_->serial) {
    slot = DocumentIndexes::KeyedPlanSlot{};
    slot.program = prog_->serial;
    slot.plan = keyed_plan(step);
  }
  return slot.plan ? &slot : nullptr;
}

const KeyedPlan* Machine::keyed_plan_of(const Expr& step) {
  DocumentIndexes::KeyedPlanSlot* slot = keyed_slot(step);
  return slot ? &*slot->plan : nullptr;
}

std::optional<bool> Machine::keyed_step(const Expr& site, std::uint32_t at, const Expr& step,
                                        std::span<const Item> inputs, bool any,
                                        const Expr* located_at) {
  if (!cache_active_ || inputs.empty() || !prog_) return std::nullopt;
  DocumentIndexes::KeyedPlanSlot* slot = keyed_slot(step);
  if (!slot || (slot->fresh > kFreshSites && slot->again < slot->fresh / 8)) return std::nullopt;
  const KeyedPlan* plan = &*slot->plan;
  const Document* d = cache_.document;
  std::uint64_t hash = 0;
  for (const Item& it : inputs) {
    if (!it.is_node() || ItemAccess::doc(it) != d) return std::nullopt;
    hash = inputs.size() == 1 ? ItemAccess::id(it) : (hash ^ ItemAccess::id(it)) * 0x100000001B3ull;
  }
  auto same_inputs = [&](const std::vector<NodeId>& ids) {
    if (inputs.size() == 1) return true;  // the hash is the id
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (ItemAccess::id(inputs[i]) != ids[i]) return false;
    }
    return true;
  };
  auto ids_of_inputs = [&] {
    std::vector<NodeId> ids;
    ids.reserve(inputs.size());
    for (const Item& it : inputs) ids.push_back(ItemAccess::id(it));
    return ids;
  };
  // Steps of one text share their site, and so their index; one whose build met an error
  // keeps it to the query that built it, and the others build their own.
  const auto inputs_count = static_cast<std::uint32_t>(inputs.size());
  const std::uint32_t shape =
      may_share(step, inputs.size()) ? shape_of(*slot, step, *plan) : DocumentIndexes::kNoShape;
  DocumentIndexes::SiteKey key =
      shape != DocumentIndexes::kNoShape
          ? DocumentIndexes::SiteKey{0, nullptr, shape, inputs_count, hash}
          : DocumentIndexes::SiteKey{prog_->serial, &site, at, inputs_count, hash};
  bool counted = false;
  auto site_of = [&]() -> DocumentIndexes::Site* {
    auto found = indexes_.sites.find(key);
    if (found == indexes_.sites.end()) {
      if (indexes_.sites.size() >= DocumentIndexes::kMaxSites) return nullptr;
      found = indexes_.sites.try_emplace(key).first;
      if (inputs.size() > 1) found->second.inputs = ids_of_inputs();
      if (!std::exchange(counted, true)) ++slot->fresh;
    } else if (!std::exchange(counted, true)) {
      ++slot->again;
    }
    return &found->second;
  };
  DocumentIndexes::Site* s = site_of();
  if (s && key.site == nullptr && s->index && s->index->has_errors() && s->owner != prog_->serial) {
    key = DocumentIndexes::SiteKey{prog_->serial, &site, at, inputs_count, hash};
    s = site_of();
  }
  if (!s || s->refused || !same_inputs(s->inputs)) return std::nullopt;
  if (!s->index) {
    if (++s->seen < 2) return std::nullopt;
    s->index = build_keyed_index(*plan, step, ids_of_inputs());
    if (!s->index) {
      s->refused = true;
      return std::nullopt;
    }
    s->owner = prog_->serial;
    indexes_.bytes += s->index->bytes();
  }
  // A path whose steps before this one read nothing but the document starts here next time.
  if (at > 0 && site.kind == ExprKind::path && absolute_prefix(site, at))
    indexes_.path_starts.try_emplace({prog_->serial, &site}, DocumentIndexes::PathStart{at, s});
  return serve_keyed(*s->index, *plan, step, any, located_at);
}

bool Machine::may_share(const Expr& step, std::size_t inputs) const {
  if (step.test.match != NameMatch::exact) return inputs >= kKeyedCandidates;
  const std::uint32_t want = names_ptr_[step.test.name];
  if (want == kMissing) return false;
  const Document& d = *cache_.document;
  const bool attributes = step.test.kind == KindTest::attribute;
  return (attributes ? d.attributes_named(want) : d.elements_named(want)).size() >=
         kKeyedCandidates;
}

std::uint32_t Machine::shape_of(DocumentIndexes::KeyedPlanSlot& slot, const Expr& step,
                                const KeyedPlan& plan) {
  if (slot.shape_known) return slot.shape;
  slot.shape_known = true;
  std::string text;
  if (!keyed_shape(step, plan, prog_->name_refs, text)) return slot.shape;
  auto [at, fresh] =
      indexes_.shapes.try_emplace(text, static_cast<std::uint32_t>(indexes_.shapes.size()));
  if (fresh) indexes_.bytes += text.size() + sizeof(*at) + 2 * sizeof(void*);
  slot.shape = at->second;
  return slot.shape;
}

std::optional<bool> Machine::serve_keyed(const KeyedIndex& index, const KeyedPlan& plan,
                                         const Expr& step, bool any, const Expr* located_at) {
  const Document* d = cache_.document;
  // The probe, once for all candidates: it reads no focus. When it raises, the plain evaluation
  // raises it where it would.
  const std::size_t from = st_.size();
  const std::uint32_t depth = depth_;
  const std::size_t frame = fb_, top = slot_top_;
  auto decline = [&] {
    cut(from);
    depth_ = depth;
    fb_ = frame;
    slot_top_ = top;
    return std::nullopt;
  };
  const Focus g{ItemAccess::node(d, index.size() ? index.candidate(0).node : 0), 1, 1, true};
  try {
    eval(*plan.probe, g);
    atomize(from);
  } catch (const LocatedError& e) {
    if (cancelled(e.error)) throw;
    return decline();
  } catch (const DynamicError& e) {
    if (cancelled(e)) throw;
    return decline();
  }
  check_cancel();
  KeyedIndex::Outcome outcome =
      index.evaluate(std::span<const Item>(st_.data() + from, st_.size() - from), any, *store_);
  cut(from);
  if (outcome.error) rethrow(*outcome.error, located_at);
  if (any) return !outcome.selected.empty();
  if (st_.size() + outcome.selected.size() > max_items_) too_many();
  for (std::uint32_t i : outcome.selected)
    st_.push_back(ItemAccess::node(d, index.candidate(i).node));
  // In axis order, as the step gives them before it puts a reverse axis in document order.
  if (is_reverse(step.axis) && step.kind == ExprKind::step)
    std::reverse(st_.begin() + static_cast<std::ptrdiff_t>(from), st_.end());
  return true;
}

std::size_t Machine::keyed_path_start(const Expr& path, const Focus& f) {
  if (indexes_.path_starts.empty() || !cache_active_ || !prog_ || !f.present || !f.item.is_node() ||
      ItemAccess::doc(f.item) != cache_.document)
    return 0;
  auto it = indexes_.path_starts.find({prog_->serial, &path});
  if (it == indexes_.path_starts.end()) return 0;
  const DocumentIndexes::PathStart& start = it->second;
  const Expr& step = *path.kids[start.at];
  const KeyedPlan* plan = keyed_plan_of(step);
  if (!plan || !serve_keyed(*start.site->index, *plan, step, false, &step)) return 0;
  return start.at + 1;
}

// The nodes a keyed index is built over, none of them assessed yet: the elements or attributes
// of the step's name, or the nodes of its axis from each input.
std::vector<KeyedIndex::Candidate> Machine::keyed_candidates(const Expr& step,
                                                             const std::vector<NodeId>& inputs) {
  using Reach = KeyedIndex::Reach;
  using After = KeyedIndex::After;
  const Document& d = *cache_.document;
  std::vector<KeyedIndex::Candidate> candidates;
  const std::size_t base = st_.size();
  if (step.kind == ExprKind::name_lookup) {
    const std::uint32_t want = names_ptr_[step.test.name];
    if (want != kMissing) {
      auto named =
          step.test.kind == KindTest::attribute ? d.attributes_named(want) : d.elements_named(want);
      for (NodeId n : named)
        candidates.push_back({n, 0, Reach::prior_fail, After::pass, 0, 0, 0, 0, After::pass, 0, 0});
    }
  } else {
    for (std::uint32_t g = 0; g < inputs.size(); ++g) {
      axis_nodes(d, inputs[g], step.axis, step.test, UINT64_MAX);
      for (std::size_t i = base; i < st_.size(); ++i)
        candidates.push_back({ItemAccess::id(st_[i]), g, Reach::prior_fail, After::pass, 0, 0, 0, 0,
                              After::pass, 0, 0});
      cut(base);
    }
  }
  return candidates;
}

std::unique_ptr<KeyedIndex> Machine::build_keyed_index(const KeyedPlan& plan, const Expr& step,
                                                       const std::vector<NodeId>& inputs) {
  std::vector<KeyedIndex::Candidate> candidates = keyed_candidates(step, inputs);
  if (candidates.size() < kKeyedCandidates) return nullptr;
  if (indexes_.bytes + candidates.size() * sizeof(KeyedIndex::Candidate) >
      DocumentIndexes::kMaxBytes)
    return nullptr;

  // The predicates run on an arena of their own, so that what they compute for all candidates
  // neither stays with the evaluation nor counts against its bound on text.
  auto keys_arena = std::make_shared<Arena>();
  auto work_arena = std::make_shared<Arena>();
  auto work_store = std::make_unique<ValueStore>(*work_arena);
  std::swap(arena_, work_arena);
  std::swap(store_, work_store);
  struct Restore {
    Machine& m;
    std::shared_ptr<Arena>& arena;
    std::unique_ptr<ValueStore>& store;
    ~Restore() {
      std::swap(m.arena_, arena);
      std::swap(m.store_, store);
    }
  } restore{*this, work_arena, work_store};

  std::vector<Item> keys;
  std::vector<CaughtError> errors;
  const std::size_t base = st_.size();
  const std::uint32_t depth = depth_;
  const std::size_t frame = fb_, top = slot_top_;
  try {
    if (!assess_candidates(plan, step, candidates, keys, errors, *keys_arena)) return nullptr;
  } catch (const GiveUp&) {
    cut(base);
    depth_ = depth;
    fb_ = frame;
    slot_top_ = top;
    return nullptr;
  }
  return std::make_unique<KeyedIndex>(plan, std::move(candidates), std::move(keys),
                                      std::move(errors), std::move(keys_arena));
}

bool Machine::assess_candidates(const KeyedPlan& plan, const Expr& step,
                                std::vector<KeyedIndex::Candidate>& candidates,
                                std::vector<Item>& keys, std::vector<CaughtError>& errors,
                                Arena& keys_arena) {
  using Reach = KeyedIndex::Reach;
  using After = KeyedIndex::After;
  const Document& d = *cache_.document;
  const std::size_t base = st_.size();
  const std::uint32_t depth = depth_;
  const std::size_t frame = fb_, top = slot_top_;
  // Runs one evaluation; an error it raises is kept (its number in `errors` is returned).
  auto attempt = [&](auto&& run) -> std::optional<std::uint32_t> {
    try {
      run();
      return std::nullopt;
    } catch (const LocatedError& e) {
      if (cancelled(e.error)) throw;
      if (past_a_limit(e.error)) throw GiveUp{};
      errors.push_back({e.error, e.at});
    } catch (const DynamicError& e) {
      if (cancelled(e)) throw;
      if (past_a_limit(e)) throw GiveUp{};
      errors.push_back({e, nullptr});
    }
    cut(base);
    depth_ = depth;
    fb_ = frame;
    slot_top_ = top;
    return static_cast<std::uint32_t>(errors.size() - 1);
  };
  const Expr& keyed = *step.kids[plan.pred];
  const std::size_t parts = plan.conjunction ? keyed.kids.size() : 1;
  for (KeyedIndex::Candidate& c : candidates) {
    check_cancel();
    const Focus g{ItemAccess::node(&d, c.node), 1, 1, true};
    bool holds = true;
    for (std::size_t j = 0; j < plan.pred && holds; ++j) {
      auto error = attempt([&] { holds = ebv(*step.kids[j], g); });
      if (error) {
        c.reach = Reach::prior_error;
        c.error_at = static_cast<std::uint16_t>(std::min<std::size_t>(j, UINT16_MAX));
        c.begin = *error;
        holds = false;
      }
    }
    if (!holds) continue;  // prior_fail or prior_error
    c.reach = Reach::pre_fail;
    for (std::size_t k = 0; k < plan.part && holds; ++k) {
      if (auto error = attempt([&] { holds = ebv(*keyed.kids[k], g); })) {
        c.reach = Reach::pre_error;
        c.begin = *error;
        holds = false;
      }
    }
    if (!holds) continue;
    if (auto error = attempt([&] {
          eval(*plan.key, g);
          atomize(base);
        })) {
      c.reach = Reach::key_error;
      c.begin = *error;
      continue;
    }
    c.reach = Reach::keyed;
    c.begin = static_cast<std::uint32_t>(keys.size());
    for (std::size_t i = base; i < st_.size(); ++i) keys.push_back(kept_copy(st_[i], keys_arena));
    c.end = static_cast<std::uint32_t>(keys.size());
    cut(base);
    // The conjuncts after the comparison, then the predicates after the keyed one: the first
    // that fails or raises decides.
    auto judge = [&](const Expr& e, After& outcome, std::uint32_t& error_index) {
      bool passes = true;
      if (auto error = attempt([&] { passes = ebv(e, g); })) {
        outcome = After::error;
        error_index = *error;
      } else if (!passes) {
        outcome = After::fail;
      }
      return outcome == After::pass;
    };
    for (std::size_t k = plan.part + 1; k < parts && judge(*keyed.kids[k], c.after, c.after_error);
         ++k) {
    }
    for (std::size_t j = plan.pred + 1; j < step.kids.size() && c.after == After::pass; ++j) {
      c.later_at = static_cast<std::uint16_t>(std::min<std::size_t>(j, UINT16_MAX));
      if (!judge(*step.kids[j], c.later, c.later_error)) break;
    }
    if (keys.size() > DocumentIndexes::kMaxBytes / sizeof(Item) ||
        keys_arena.bytes() > DocumentIndexes::kMaxBytes)
      return false;
  }
  return true;
}

// --- preceding windows ---

std::optional<bool> Machine::window_compare(const Expr& e, const Focus& f) {
  if (!cache_active_ || !prog_ || !f.present || !f.item.is_node() ||
      ItemAccess::doc(f.item) != cache_.document)
    return std::nullopt;
  const Document& d = *cache_.document;
  const NodeId context = ItemAccess::id(f.item);
  if (d.kind(context) != NodeKind::element) return std::nullopt;
  DocumentIndexes::WindowPlanSlot& slot = indexes_.window_plans[&e];
  if (slot.program != prog_->serial) {
    slot.program = prog_->serial;
    slot.plan = window_plan(e);
  }
  if (!slot.plan) return std::nullopt;
  const WindowPlan& plan = *slot.plan;
  const NodeId parent = plan.axis == Axis::preceding_sibling ? d.parent(context) : kNoNode;
  if (indexes_.bytes > DocumentIndexes::kMaxBytes) return std::nullopt;
  auto [at, fresh] = indexes_.windows.try_emplace({prog_->serial, &e, parent});
  if (fresh) indexes_.bytes += sizeof(*at) + 2 * sizeof(void*);  // the map's node
  PrecedingWindow& window = at->second;
  const Expr& other = *e.kids[plan.window_left ? 1 : 0];
  // The window has no error to raise; it is evaluated before the other operand when it is the
  // first one, and not at all when the other one, first, is empty.
  auto move = [&] {
    check_cancel();
    const std::size_t before = window.bytes();
    window.move_to(d, context, plan, names_ptr_);
    indexes_.bytes += window.bytes() - std::min(before, window.bytes());
    return window.nodes();
  };
  if (plan.window_left && move() == 0) return false;
  const std::size_t a = st_.size();
  eval(other, f);
  atomize(a);
  if (st_.size() == a) {
    cut(a);
    return false;
  }
  bool strings = true;
  for (std::size_t i = a; i < st_.size(); ++i) {
    const ItemType t = st_[i].type();
    strings &= t == ItemType::string || t == ItemType::untyped_atomic;
  }
  if (!strings) {
    // Numbers, booleans or dates: the window's values are cast one by one, as the plain
    // comparison does it.
    const std::size_t b = st_.size();
    eval(*e.kids[plan.window_left ? 0 : 1], f);
    atomize(b);
    const Item* w = st_.data() + b;
    const Item* o = st_.data() + a;
    const std::size_t nw = st_.size() - b, no = b - a;
    const bool r = plan.window_left
                       ? compare_general(w, nw, o, no, static_cast<CmpOp>(e.op), *store_)
                       : compare_general(o, no, w, nw, static_cast<CmpOp>(e.op), *store_);
    cut(a);
    return r;
  }
  if (!plan.window_left && move() == 0) {
    cut(a);
    return false;
  }
  // As many items as the plain comparison would hold at once.
  if (st_.size() + window.nodes() > max_items_) too_many();
  bool r = false;
  for (std::size_t i = a; i < st_.size() && !r; ++i) r = window.contains(ItemAccess::str(st_[i]));
  cut(a);
  return r;
}

// --- ancestors by name ---

void Machine::ancestors_named(const Document& d, NodeId n, std::uint32_t want,
                              std::uint64_t limit) {
  if (want == kMissing || limit == 0) return;
  std::uint64_t found = 0;
  auto take = [&](NodeId a) {
    push(ItemAccess::node(&d, a));
    return ++found < limit;
  };
  // Most chains are short: walked. A long one (lines inside lines) goes on by the elements of
  // the name, for the document the indexes are kept for.
  NodeId p = d.parent(n);
  for (std::size_t steps = 0; p != kNoNode; ++steps, p = d.parent(p)) {
    if (steps == kWalkedAncestors && &d == cache_.document && cache_active_) break;
    if (d.kind(p) == NodeKind::element && d.name(p) == want && !take(p)) return;
  }
  if (p == kNoNode) return;
  if (d.kind(p) == NodeKind::element && d.name(p) == want && !take(p)) return;
  std::unique_ptr<NameAncestors>& slot = indexes_.ancestors[want];
  if (!slot) {
    slot = std::make_unique<NameAncestors>(d, d.elements_named(want));
    indexes_.bytes += slot->bytes();
  }
  slot->of(d, p, take);
}

}  // namespace xpath::detail
