// The evaluator's values kept per document (DocumentCache): an expression whose value depends
// on the document only is evaluated once per document, its value or error kept for the next
// evaluations and, by its shared key, for the other queries that ask the same.
#include <algorithm>

#include "machine.hpp"

namespace xpath::detail {

namespace {

// Values kept per document, in all: past these, expressions are evaluated as usual.
constexpr std::uint64_t kMaxKeptItems = 1u << 22;
constexpr std::uint64_t kMaxKeptTextBytes = 64u << 20;

}  // namespace

DocumentCache::Entry* DocumentCache::entries_of(std::uint64_t program, std::uint32_t count) {
  if (places.empty()) places.resize(256);
  std::size_t mask = places.size() - 1;
  std::size_t at = static_cast<std::size_t>((program * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (places[at].serial != 0) {
    if (places[at].serial == program) return entries.data() + places[at].first;
    at = (at + 1) & mask;
  }
  if (entries.capacity() == 0) entries.reserve(512);
  const auto first = static_cast<std::uint32_t>(entries.size());
  entries.resize(entries.size() + count);
  places[at] = {program, first};
  if (++programs * 2 > places.size()) {
    std::vector<Place> old(places.size() * 2);
    old.swap(places);
    mask = places.size() - 1;
    for (const Place& p : old) {
      if (p.serial == 0) continue;
      std::size_t k = static_cast<std::size_t>((p.serial * 0x9E3779B97F4A7C15ull) >> 32) & mask;
      while (places[k].serial != 0) k = (k + 1) & mask;
      places[k] = p;
    }
  }
  return entries.data() + first;
}

void DocumentCache::clear() {
  entries.clear();
  std::fill(places.begin(), places.end(), Place{});
  programs = 0;
  // Swapped with an empty map, which holds no buckets of the pool released.
  decltype(shared)(shared.get_allocator()).swap(shared);
  pool.release();
  items = 0;
}

void Machine::eval_kept(const Expr& e, const Focus& f, DocumentCache::Entry& entry) {
  using State = DocumentCache::Entry::State;
  switch (entry.state) {
    case State::value:
      if (st_.size() + entry.values.size() > max_items_) too_many();
      st_.insert(st_.end(), entry.values.begin(), entry.values.end());
      return;
    case State::error:
      if (entry.at == &e) throw DynamicError(entry.error);  // located at e by eval()
      throw LocatedError{entry.error, entry.at};
    case State::refused:
      eval_inner(e, f);
      return;
    case State::open:
      break;
  }
  if (take_shared(e, entry)) {
    eval_kept(e, f, entry);
    return;
  }
  // A value that other queries may ask for is kept at once; others when met the second time.
  if (++entry.seen < 2 && e.shared_key().empty()) {
    eval_inner(e, f);
    return;
  }
  std::size_t from = st_.size();
  try {
    eval_inner(e, f);
  } catch (const DynamicError& err) {
    keep_error(entry, err, &e);
    throw;
  } catch (const LocatedError& err) {
    keep_error(entry, err.error, err.at);
    throw;
  }
  keep_values(entry, from);
  if (!e.shared_key().empty() && entry.state == State::value &&
      cache_.items + entry.values.size() <= kMaxKeptItems) {
    const auto at = static_cast<std::uint32_t>(&entry - cache_.entries.data());
    if (cache_.shared.try_emplace(std::pmr::string(e.shared_key(), &cache_.pool), at).second)
      cache_.items += entry.values.size();
  }
}

bool Machine::take_shared(const Expr& e, DocumentCache::Entry& entry) {
  if (e.shared_key().empty()) return false;
  auto it = cache_.shared.find(DocumentCache::HashedKey{e.shared_key(), e.shared_key_hash()});
  if (it == cache_.shared.end()) return false;
  const std::vector<Item>& values = cache_.entries[it->second].values;
  if (cache_.items + values.size() > kMaxKeptItems) return false;
  entry.values = values;  // strings and numbers live in the cache's arena already
  entry.state = DocumentCache::Entry::State::value;
  cache_.items += entry.values.size();
  return true;
}

const std::vector<Item>* Machine::kept_values(const Expr& e, const Focus& f) {
  using State = DocumentCache::Entry::State;
  DocumentCache::Entry* entry = cache_entry(e, f);
  if (!entry || entry->state == State::error || entry->state == State::refused) return nullptr;
  if (entry->state == State::value || take_shared(e, *entry)) return &entry->values;
  if (entry->seen == 0) {
    entry->seen = 1;
    return nullptr;
  }
  // Met before: evaluate in full once so that the value is kept. An error there says nothing
  // about the partial evaluation of the caller, which then runs as it would have.
  std::size_t from = st_.size();
  std::uint32_t depth = depth_;
  std::size_t frame = fb_, top = slot_top_;
  try {
    eval(e, f);
  } catch (const LocatedError&) {
    cut(from);
    depth_ = depth;
    fb_ = frame;
    slot_top_ = top;
    return nullptr;
  }
  cut(from);
  return entry->state == State::value ? &entry->values : nullptr;
}

void Machine::keep_values(DocumentCache::Entry& entry, std::size_t from) {
  using State = DocumentCache::Entry::State;
  std::size_t n = st_.size() - from;
  std::uint64_t text = 0;
  for (std::size_t i = from; i < st_.size(); ++i) {
    ItemType t = st_[i].type();
    if (t == ItemType::string || t == ItemType::untyped_atomic)
      text += ItemAccess::str(st_[i]).size();
  }
  if (cache_.items + n > kMaxKeptItems || cache_.arena->bytes() + text > kMaxKeptTextBytes) {
    entry.state = State::refused;
    return;
  }
  std::vector<Item> values;
  values.reserve(n);
  for (std::size_t i = from; i < st_.size(); ++i) {
    if (st_[i].type() == ItemType::function) {
      entry.state = State::refused;  // lives in the evaluation's arena
      return;
    }
    values.push_back(kept_copy(st_[i], *cache_.arena));
  }
  cache_.items += n;
  entry.values = std::move(values);
  entry.state = State::value;
}

void Machine::keep_error(DocumentCache::Entry& entry, const DynamicError& error, const Expr* at) {
  // Limits and cancellation belong to this evaluation, not to the expression's value.
  std::string_view code = error.code;
  if (code == "XPDY0130" || code == "FOER0000") {
    entry.state = DocumentCache::Entry::State::refused;
    return;
  }
  entry.state = DocumentCache::Entry::State::error;
  entry.error = error;
  entry.at = at;
}

}  // namespace xpath::detail
