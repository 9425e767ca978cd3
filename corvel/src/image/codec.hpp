// The encoding of the schema image's payload: one `Codec<T>` per kind of value, written to a
// byte string and read back from a bounded range of bytes.
//
// Integers are varints (base/bytes.hpp; signed ones zigzag), texts and lists a count and their
// items, optionals and variants a byte or an index before the value. Plain aggregates (every model
// record) are their fields in declaration order, found by reflect.hpp, so a field added to a
// record is in the image without a change here, and in the format hash. Hash tables keep
// their bucket count and are written in the reverse of their iteration order: inserting in
// that order into as many buckets gives the same iteration order again.
//
// Reading never trusts a byte: a count that the remaining bytes cannot hold, an index, a flag
// or an enumeration value out of range, a duplicate key or records nested deeper than
// kMaxNesting make the reader fail; a failed reader reads nothing more.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/compiler/content_automaton.hpp"
#include "corvel/pattern.hpp"
#include "corvel/types/builtin_type.hpp"
#include "image/reflect.hpp"

namespace corvel {

// The friend of the containers whose slots the image writes as they are.
struct SchemaImageAccess {
  template <class T, class Key>
  static auto& slots(Arena<T, Key>& a) {
    return a.slots_;
  }
  template <class T, class Key>
  static const auto& slots(const Arena<T, Key>& a) {
    return a.slots_;
  }
  template <class T, class Key>
  static std::uint32_t& free_head(Arena<T, Key>& a) {
    return a.free_head_;
  }
  template <class T, class Key>
  static std::uint32_t free_head(const Arena<T, Key>& a) {
    return a.free_head_;
  }
  template <class T, class Key>
  static std::size_t& live(Arena<T, Key>& a) {
    return a.live_;
  }
  template <class T, class Key>
  static void fill_all(const Arena<T, Key>& a) {
    a.fill_all();
  }
  // Leaves the live records of an arena to be read from `records` (by slot index) on demand.
  template <class T, class Key, class Fill>
  static void read_on_demand(Arena<T, Key>& a, Fill fill) {
    using Pending = typename Arena<T, Key>::Pending;
    a.pending_ = std::make_unique<Pending>();
    a.pending_->source = std::move(fill);
    a.pending_->filled = std::vector<std::atomic<bool>>(a.slots_.size());
  }
  // The map of a table that is read at once.
  template <class Map>
  static Map& map(OnDemandTable<Map>& t) {
    return t.map_;
  }
  // Leaves a table to be read from its text in the image when first used.
  template <class Map, class Fill>
  static void read_on_demand(OnDemandTable<Map>& t, Fill fill) {
    t.source_ = std::move(fill);
    t.once_ = std::make_unique<typename OnDemandTable<Map>::Once>();
  }
  static std::uint64_t order(ComplexTypeKey k) { return AutomatonTable::order(k); }
  static constexpr std::size_t kAutomatonRow = AutomatonTable::Laid::kRow;
  // Leaves the table in the image's rows, each automaton read from its text on first lookup.
  static void read_on_demand(AutomatonTable& t, std::string_view rows, std::string_view texts,
                             AutomatonTable::Read read) {
    auto laid = std::make_unique<AutomatonTable::Laid>();
    laid->rows = rows;
    laid->texts = texts;
    laid->size = rows.size() / kAutomatonRow;
    // Made, not zeroed: the automata are large, and few of them are read.
    laid->pending.reset(new AutomatonTable::Pending[laid->size]);
    t.entries_.clear();
    t.laid_ = std::move(laid);
    t.read_ = std::make_shared<const AutomatonTable::Read>(std::move(read));
  }
  // Leaves a content particle in its text, to be read on first use.
  static void read_on_demand(ContentParticle& p, std::string_view text,
                             const ParticleOutline& outline, ContentParticle::Read read) {
    p.particle_.reset();
    p.pending_ = std::make_unique<ContentParticle::Pending>();
    p.pending_->text = text;
    p.pending_->read = read;
    p.pending_->outline = outline;
  }
  static auto& entries(SubstitutionMap& m) { return m.entries_; }
  static const auto& entries(const SubstitutionMap& m) { return m.entries_; }
};

}  // namespace corvel

namespace corvel::image {

// Records within records (anonymous types, nested groups) deeper than any schema the parser
// accepts; the bound keeps a hostile image from exhausting the stack.
inline constexpr std::size_t kMaxNesting = 512;

// base's byte writer with a record depth and the first reason a value cannot be written.
class Writer : public base::ByteWriter {
 public:
  // The first reason the value cannot be written; writing goes on but the image is void.
  void refuse(std::string why) {
    if (!error_) error_ = std::move(why);
  }
  bool enter() {
    if (++depth_ <= kMaxNesting) return true;
    refuse("records nest deeper than " + std::to_string(kMaxNesting) + " levels");
    return false;
  }
  void leave() { --depth_; }

  const std::optional<std::string>& error() const { return error_; }
  // A writer for a text within the value being written, at the same depth of records.
  Writer nested() const {
    Writer w;
    w.depth_ = depth_;
    return w;
  }

 private:
  std::optional<std::string> error_;
  std::size_t depth_ = 0;
};

// base's bounded byte reader with flags and a bound on the depth of records.
class Reader : public base::ByteReader {
 public:
  using base::ByteReader::ByteReader;

  [[gnu::always_inline]] bool flag() {
    const std::uint8_t b = byte();
    if (b > 1) fail("a flag is neither 0 nor 1");
    return b == 1;
  }
  bool enter() {
    if (++depth_ <= kMaxNesting) return true;
    fail("records nest deeper than the image format allows");
    return false;
  }
  void leave() { --depth_; }

 private:
  std::size_t depth_ = 0;
};

// The layout of every type an image holds, hashed as it is described: the format hash,
// computed while compiling.
class Signature {
 public:
  constexpr void add(std::string_view text) {
    for (const char c : text) mix(static_cast<unsigned char>(c));
    mix(';');
  }
  constexpr void add_number(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) mix((n >> (8 * i)) & 0xFF);
  }
  template <class T>
  constexpr void add_type() {
    add_number(kTypeHash<T>);
  }
  // True the first time a type is met.
  template <class T>
  constexpr bool first() {
    std::size_t i = kTypeHash<T> % seen_.size();
    while (seen_[i] != 0) {
      if (seen_[i] == kTypeHash<T>) return false;
      i = (i + 1) % seen_.size();
    }
    seen_[i] = kTypeHash<T>;
    return true;
  }
  constexpr std::uint64_t hash() const { return hash_; }

 private:
  constexpr void mix(std::uint64_t byte) { hash_ = (hash_ ^ byte) * 0x100000001B3ull; }
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
  std::array<std::uint64_t, 2048> seen_{};  // type hashes, open addressing
};

template <class T>
struct Codec;

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}
template <class T>
void read(Reader& r, T& v) {
  Codec<T>::read(r, v);
}
template <class T>
constexpr void describe(Signature& s) {
  Codec<T>::describe(s);
}

// A table of rows and texts that is read where it lies: the value written at the end of
// `texts`, and after it the end of `texts` as a row's last four bytes.
template <class T>
void append_text(Writer& w, const T& value, std::string& texts) {
  Writer text;
  Codec<T>::write(text, value);
  if (text.error()) w.refuse(*text.error());
  texts.append(text.out());
}
inline void append_end(Writer& w, const std::string& texts, std::string& rows,
                       const char* too_large) {
  if (texts.size() > 0xFFFFFFFFu) w.refuse(too_large);
  base::append_le32(rows, static_cast<std::uint32_t>(texts.size()));
}

// ---------------------------------------------------------------------------------------
// Scalars

template <>
struct Codec<bool> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, bool v) { w.byte(v ? 1 : 0); }
  static void read(Reader& r, bool& v) { v = r.flag(); }
  static constexpr void describe(Signature& s) { s.add("bool;"); }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Codec<T> {
  static constexpr std::size_t kMinSize = 1;
  using U = std::make_unsigned_t<T>;
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      const auto u = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
      w.varint((u << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0));
    } else {
      w.varint(v);
    }
  }
  // Inline: most fields of a record are numbers, and most of them take a byte.
  [[gnu::always_inline]] static void read(Reader& r, T& v) {
    const std::uint64_t u = r.varint();
    if constexpr (std::is_signed_v<T>) {
      const auto s = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
      if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) {
        r.fail("a number is out of the range of its field");
      }
      v = static_cast<T>(s);
    } else {
      if (u > std::numeric_limits<T>::max()) r.fail("a number is out of the range of its field");
      v = static_cast<T>(u);
    }
  }
  static constexpr void describe(Signature& s) { s.add_type<T>(); }
};

template <class E>
requires std::is_enum_v<E>
struct Codec<E> {
  static constexpr std::size_t kMinSize = 1;
  using U = std::underlying_type_t<E>;
  static void write(Writer& w, E v) { w.varint(static_cast<std::uint64_t>(static_cast<U>(v))); }
  static void read(Reader& r, E& v) {
    const std::uint64_t u = r.varint();
    if (u >= 256 || !kNamedValues<E>[u]) {
      r.fail("a value names no member of its enumeration");
      return;
    }
    v = static_cast<E>(static_cast<U>(u));
  }
  static constexpr void describe(Signature& s) {
    if (!s.first<E>()) return;
    s.add_type<E>();
    for (std::size_t i = 0; i < 256; ++i) {
      if (kNamedValues<E>[i]) s.add_number(i);
    }
  }
};

template <>
struct Codec<std::string> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const std::string& v) { w.text(v); }
  static void read(Reader& r, std::string& v) {
    const std::size_t n = r.count(1);
    v.assign(r.bytes(n));
  }
  static constexpr void describe(Signature& s) { s.add("string;"); }
};

template <>
struct Codec<std::monostate> {
  static constexpr std::size_t kMinSize = 0;
  static void write(Writer&, const std::monostate&) {}
  static void read(Reader&, std::monostate&) {}
  static constexpr void describe(Signature& s) { s.add("none;"); }
};

// A constraint name of a schema error: a text with the lifetime of the program.
template <>
struct Codec<const char*> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const char* v) { w.text(v ? v : ""); }
  static void read(Reader& r, const char*& v);
  static constexpr void describe(Signature& s) { s.add("static text;"); }
};

template <>
struct Codec<std::error_code> {
  static constexpr std::size_t kMinSize = 2;
  static void write(Writer& w, const std::error_code& v);
  static void read(Reader& r, std::error_code& v);
  static constexpr void describe(Signature& s) { s.add("error_code;"); }
};

// ---------------------------------------------------------------------------------------
// Aggregates

// The fields a record may leave out: optional values and lists, mostly absent or empty.
template <class F>
inline constexpr bool kMaybeAbsent = false;
template <class V>
inline constexpr bool kMaybeAbsent<std::optional<V>> = true;
template <class V, class A>
inline constexpr bool kMaybeAbsent<std::vector<V, A>> = true;

template <class... F>
constexpr std::size_t count_maybe_absent(TypeList<F...>) {
  return (std::size_t{0} + ... + (kMaybeAbsent<F> ? 1 : 0));
}

// A record is a mask of the optional values and lists it holds (a bit each, in field order),
// then its fields in declaration order, the absent ones left out and the present optionals
// without their flag: most fields of a schema's records are absent, and a clear bit spares
// reading each of them.
template <class T>
requires Reflectable<T>
struct Codec<T> {
  static constexpr std::size_t kMaskBits = count_maybe_absent(FieldTypes<T>{});
  static_assert(kMaskBits <= 64, "a record's mask is one 64-bit number");
  // Every record with a field takes a byte at least.
  static constexpr std::size_t kMinSize = field_count<T>() > 0 ? 1 : 0;
  template <class F>
  static bool present(const F& f) {
    if constexpr (requires { f.has_value(); }) {
      return f.has_value();
    } else {
      return !f.empty();
    }
  }
  static void write(Writer& w, const T& v) {
    if (!w.enter()) return;
    std::uint64_t mask = 0;
    std::size_t bit = 0;
    for_each_field(v, [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (kMaybeAbsent<F>) {
        if (present(f)) mask |= std::uint64_t{1} << bit;
        ++bit;
      }
    });
    if constexpr (kMaskBits > 0) w.varint(mask);
    bit = 0;
    for_each_field(v, [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (kMaybeAbsent<F>) {
        if (!((mask >> bit++) & 1)) return;
        if constexpr (requires { f.has_value(); }) {
          Codec<typename F::value_type>::write(w, *f);
        } else {
          Codec<F>::write(w, f);
        }
      } else {
        Codec<F>::write(w, f);
      }
    });
    w.leave();
  }
  static void read(Reader& r, T& v) {
    if (!r.enter()) return;
    std::uint64_t mask = 0;
    if constexpr (kMaskBits > 0) {
      mask = r.varint();
      if constexpr (kMaskBits < 64) {
        if (mask >> kMaskBits) r.fail("a record marks fields it does not have");
      }
    }
    std::size_t bit = 0;
    for_each_field(v, [&](auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (kMaybeAbsent<F>) {
        if (!((mask >> bit++) & 1)) {
          if constexpr (requires { f.has_value(); }) {
            f.reset();
          } else {
            f.clear();
          }
          return;
        }
        if constexpr (requires { f.has_value(); }) {
          Codec<typename F::value_type>::read(r, f.emplace());
        } else {
          Codec<F>::read(r, f);
        }
      } else {
        Codec<F>::read(r, f);
      }
    });
    r.leave();
  }
  static constexpr void describe(Signature& s) {
    if (!s.first<T>()) return;
    s.add_type<T>();
    s.add("absent fields masked;");
    describe_fields(s, FieldTypes<T>{});
  }
  template <class... F>
  static constexpr void describe_fields(Signature& s, TypeList<F...>) {
    (s.add_type<F>(), ...);
    (Codec<F>::describe(s), ...);
  }
};

// A place in a schema document: the document, then its two words as eight bytes each, read in
// place where varints of their sizes would take a loop of several bytes each.
template <>
struct Codec<SourceRef> {
  static constexpr std::size_t kMinSize = 17;
  static void write(Writer& w, const SourceRef& v) {
    w.varint(v.document);
    w.fixed64(v.offset);
    w.fixed64(v.secondary);
  }
  static void read(Reader& r, SourceRef& v) {
    const std::uint64_t document = r.varint();
    const std::string_view words = r.bytes(16);
    if (r.failed()) return;
    if (document > std::numeric_limits<DocumentId>::max()) {
      r.fail("a number is out of the range of its field");
      return;
    }
    v.document = static_cast<DocumentId>(document);
    v.offset = base::load_le64(words.data());
    v.secondary = base::load_le64(words.data() + 8);
  }
  static constexpr void describe(Signature& s) { s.add("source place, words in place;"); }
};

// An element term of an automaton: a byte that says which of its parts it has, then their
// numbers; nested records of their own would each take a mask and a depth check, and an
// instance's first steps read every label of the automata they run.
template <>
struct Codec<ElementTerm> {
  static constexpr std::size_t kMinSize = 2;
  static constexpr std::uint8_t kNamespace = 1;
  static constexpr std::uint8_t kDeclaration = 2;
  static constexpr std::uint8_t kType = 4;
  static constexpr std::uint8_t kComplexType = 8;
  static void write(Writer& w, const ElementTerm& v) {
    unsigned parts = 0;
    if (v.name.namespace_id) parts |= kNamespace;
    if (v.declaration) parts |= kDeclaration;
    if (v.type) parts |= v.type->is_complex() ? kType | kComplexType : kType;
    w.byte(static_cast<std::uint8_t>(parts));
    w.varint(v.name.local);
    if (v.name.namespace_id) w.varint(*v.name.namespace_id);
    if (v.declaration) {
      w.varint(v.declaration->index);
      w.varint(v.declaration->version);
    }
    if (v.type) {
      w.varint(v.type->index);
      w.varint(v.type->version);
    }
  }
  static std::uint32_t number(Reader& r) {
    std::uint32_t n = 0;
    Codec<std::uint32_t>::read(r, n);
    return n;
  }
  static void read(Reader& r, ElementTerm& v) {
    const std::uint8_t parts = r.byte();
    if (parts > 15 || (parts & (kType | kComplexType)) == kComplexType) {
      r.fail("an element term marks parts it cannot have");
      return;
    }
    v.name.local = number(r);
    v.name.namespace_id.reset();
    if (parts & kNamespace) v.name.namespace_id = number(r);
    v.declaration.reset();
    if (parts & kDeclaration) {
      const std::uint32_t index = number(r);
      v.declaration = ElementKey{index, number(r)};
    }
    v.type.reset();
    if (parts & kType) {
      const std::uint32_t index = number(r);
      const std::uint32_t version = number(r);
      v.type = (parts & kComplexType) ? TypeKey::complex({index, version})
                                      : TypeKey::simple({index, version});
    }
  }
  static constexpr void describe(Signature& s) {
    s.add("element term: its parts as bits, then their numbers;");
  }
};

// A transition as its kind and counter in one number, then its target: a byte each mostly,
// where its word would take five bytes or more.
template <>
struct Codec<Transition> {
  static constexpr std::size_t kMinSize = 2;
  static void write(Writer& w, const Transition& v) {
    if ((v.word & 0xFFFF) > 7) w.refuse("a transition of an unknown kind");
    w.varint((std::uint64_t{v.counter()} << 3) | (v.word & 7));
    w.varint(v.target());
  }
  static void read(Reader& r, Transition& v) {
    const std::uint64_t kind_and_counter = r.varint();
    const std::uint64_t target = r.varint();
    const std::uint64_t counter = kind_and_counter >> 3;
    if (counter > 0xFFFF || target > 0xFFFFFFFFu) {
      r.fail("a transition's field is out of range");
      return;
    }
    v.word = (target << 32) | (counter << 16) | (kind_and_counter & 7);
  }
  static constexpr void describe(Signature& s) { s.add("transition as kind and counter, target;"); }
};

template <>
struct Codec<TransitionList> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const TransitionList& v) {
    w.varint(v.size());
    for (const Transition& t : v) Codec<Transition>::write(w, t);
  }
  static void read(Reader& r, TransitionList& v) {
    const std::size_t n = r.count(Codec<Transition>::kMinSize);
    v.clear();
    v.reserve(n);
    for (std::size_t i = 0; i < n && !r.failed(); ++i) {
      Transition t;
      Codec<Transition>::read(r, t);
      v.push_back(t);
    }
  }
  static constexpr void describe(Signature& s) {
    s.add("transitions;");
    Codec<Transition>::describe(s);
  }
};

// ---------------------------------------------------------------------------------------
// Standard containers

template <class T>
struct Codec<std::optional<T>> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const std::optional<T>& v) {
    w.byte(v ? 1 : 0);
    if (v) Codec<T>::write(w, *v);
  }
  static void read(Reader& r, std::optional<T>& v) {
    if (!r.flag()) return;
    Codec<T>::read(r, v.emplace());
  }
  static constexpr void describe(Signature& s) {
    s.add("optional;");
    Codec<T>::describe(s);
  }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const std::vector<T, A>& v) {
    w.varint(v.size());
    for (const T& item : v) Codec<T>::write(w, item);
  }
  static void read(Reader& r, std::vector<T, A>& v) {
    const std::size_t n = r.count(Codec<T>::kMinSize);
    v.resize(n);
    for (T& item : v) {
      if (r.failed()) break;
      Codec<T>::read(r, item);
    }
  }
  static constexpr void describe(Signature& s) {
    s.add("list;");
    Codec<T>::describe(s);
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static constexpr std::size_t kMinSize = N * Codec<T>::kMinSize;
  static void write(Writer& w, const std::array<T, N>& v) {
    for (const T& item : v) Codec<T>::write(w, item);
  }
  static void read(Reader& r, std::array<T, N>& v) {
    for (T& item : v) Codec<T>::read(r, item);
  }
  static constexpr void describe(Signature& s) {
    s.add("array");
    s.add_number(N);
    Codec<T>::describe(s);
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static constexpr std::size_t kMinSize = Codec<A>::kMinSize + Codec<B>::kMinSize;
  static void write(Writer& w, const std::pair<A, B>& v) {
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
  }
  static void read(Reader& r, std::pair<A, B>& v) {
    Codec<A>::read(r, v.first);
    Codec<B>::read(r, v.second);
  }
  static constexpr void describe(Signature& s) {
    s.add("pair;");
    Codec<A>::describe(s);
    Codec<B>::describe(s);
  }
};

template <class... T>
struct Codec<std::variant<T...>> {
  using V = std::variant<T...>;
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const V& v) {
    w.varint(v.index());
    std::visit([&](const auto& a) { Codec<std::remove_cvref_t<decltype(a)>>::write(w, a); }, v);
  }
  // Values are read into fresh ones: a variant that holds the alternative already (the first,
  // in a fresh one) is read into as it is, which spares making a large record twice.
  template <std::size_t I>
  static void read_alternative(Reader& r, V& v) {
    if (v.index() == I) {
      Codec<std::variant_alternative_t<I, V>>::read(r, std::get<I>(v));
      return;
    }
    Codec<std::variant_alternative_t<I, V>>::read(r, v.template emplace<I>());
  }
  template <std::size_t... I>
  static void read_index(Reader& r, V& v, std::uint64_t index, std::index_sequence<I...>) {
    ((index == I ? read_alternative<I>(r, v) : void()), ...);
  }
  static void read(Reader& r, V& v) {
    const std::uint64_t index = r.varint();
    if (index >= sizeof...(T)) {
      r.fail("a variant index is out of range");
      return;
    }
    read_index(r, v, index, std::index_sequence_for<T...>{});
  }
  static constexpr void describe(Signature& s) {
    s.add("variant");
    s.add_number(sizeof...(T));
    (Codec<T>::describe(s), ...);
  }
};

// Hash tables: the bucket count, then the entries from last to first.
template <class Table, class Entry>
struct HashTableCodec {
  static constexpr std::size_t kMinSize = 2;
  // Far more buckets than entries only after erasing; such a table is written with fewer.
  static std::uint64_t bucket_bound(std::uint64_t entries) { return 4 * entries + 16; }

  template <class WriteEntry>
  static void write(Writer& w, const Table& t, WriteEntry&& write_entry) {
    w.varint(std::min<std::uint64_t>(t.bucket_count(), bucket_bound(t.size())));
    w.varint(t.size());
    std::vector<const typename Table::value_type*> order;
    order.reserve(t.size());
    for (const auto& e : t) order.push_back(&e);
    for (auto it = order.rbegin(); it != order.rend(); ++it) write_entry(**it);
  }
  template <class ReadEntry>
  static void read(Reader& r, Table& t, ReadEntry&& read_entry) {
    const std::uint64_t buckets = r.varint();
    const std::size_t n = r.count(Codec<Entry>::kMinSize);
    if (buckets > bucket_bound(n)) {
      r.fail("a hash table has more buckets than its entries need");
      return;
    }
    // A fresh table has one bucket, which rehash would turn into two.
    if (buckets > 1) t.rehash(static_cast<std::size_t>(buckets));
    for (std::size_t i = 0; i < n && !r.failed(); ++i) {
      if (!read_entry(t)) r.fail("a hash table holds a key twice");
    }
  }
};

template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> {
  using Table = std::unordered_map<K, V, H, E, A>;
  using Tables = HashTableCodec<Table, std::pair<K, V>>;
  static constexpr std::size_t kMinSize = 2;
  static void write(Writer& w, const Table& t) {
    Tables::write(w, t, [&](const auto& e) {
      Codec<K>::write(w, e.first);
      Codec<V>::write(w, e.second);
    });
  }
  static void read(Reader& r, Table& t) {
    Tables::read(r, t, [&](Table& table) {
      K key{};
      Codec<K>::read(r, key);
      if (r.failed()) return true;
      // Read into its place: a value of many tables (a namespace's globals) is not moved.
      const auto [at, fresh] = table.try_emplace(std::move(key));
      if (fresh) {
        Codec<V>::read(r, at->second);
        return true;
      }
      V value{};
      Codec<V>::read(r, value);
      return r.failed();
    });
  }
  static constexpr void describe(Signature& s) {
    s.add("hash map;");
    Codec<K>::describe(s);
    Codec<V>::describe(s);
  }
};

template <class K, class H, class E, class A>
struct Codec<std::unordered_set<K, H, E, A>> {
  using Table = std::unordered_set<K, H, E, A>;
  using Tables = HashTableCodec<Table, K>;
  static constexpr std::size_t kMinSize = 2;
  static void write(Writer& w, const Table& t) {
    Tables::write(w, t, [&](const K& k) { Codec<K>::write(w, k); });
  }
  static void read(Reader& r, Table& t) {
    Tables::read(r, t, [&](Table& table) {
      K key{};
      Codec<K>::read(r, key);
      return r.failed() || table.insert(std::move(key)).second;
    });
  }
  static constexpr void describe(Signature& s) {
    s.add("hash set;");
    Codec<K>::describe(s);
  }
};

template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> {
  using Table = std::map<K, V, C, A>;
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const Table& t) {
    w.varint(t.size());
    for (const auto& [k, v] : t) {
      Codec<K>::write(w, k);
      Codec<V>::write(w, v);
    }
  }
  static void read(Reader& r, Table& t) {
    const std::size_t n = r.count(Codec<K>::kMinSize + Codec<V>::kMinSize);
    for (std::size_t i = 0; i < n && !r.failed(); ++i) {
      K key{};
      Codec<K>::read(r, key);
      V value{};
      Codec<V>::read(r, value);
      if (!t.empty() && !(t.rbegin()->first < key)) {
        r.fail("an ordered table is out of order");
        return;
      }
      t.emplace_hint(t.end(), std::move(key), std::move(value));
    }
  }
  static constexpr void describe(Signature& s) {
    s.add("map;");
    Codec<K>::describe(s);
    Codec<V>::describe(s);
  }
};

// ---------------------------------------------------------------------------------------
// The engine's own containers

template <class T>
struct Codec<Box<T>> {
  static constexpr std::size_t kMinSize = Codec<T>::kMinSize;
  static void write(Writer& w, const Box<T>& v) { Codec<T>::write(w, *v); }
  static void read(Reader& r, Box<T>& v) { Codec<T>::read(r, *v); }
  static constexpr void describe(Signature& s) {
    s.add("box;");
    Codec<T>::describe(s);
  }
};

// The slots as they are, in a table of fixed-width rows that is read in one tight pass, then
// the records' bytes one after another; each record is read when first asked for. A row is
// per slot its version, its free-list link and the end of its record's bytes; an arena whose
// slots are all live at their first version (a set as the build leaves it, mostly) has only
// the ends, in the compact form.
template <class T, class Key>
struct Codec<Arena<T, Key>> {
  static constexpr std::size_t kMinSize = 4;
  static constexpr std::size_t kRow = 12;
  static constexpr std::size_t kCompactRow = 4;
  static constexpr std::uint8_t kSlotsForm = 0;
  static constexpr std::uint8_t kCompactForm = 1;
  // A free-list link one up, so that the end of the list is 0.
  static std::uint32_t link(std::uint32_t index) {
    return index == Key::kNullIndex ? 0 : index + 1;
  }
  static std::uint32_t unlink(std::uint32_t v) { return v == 0 ? Key::kNullIndex : v - 1; }
  static void write(Writer& w, const Arena<T, Key>& a) {
    SchemaImageAccess::fill_all(a);
    const auto& slots = SchemaImageAccess::slots(a);
    const bool compact = std::all_of(slots.begin(), slots.end(), [](const auto& slot) {
      return slot.version == 1 && slot.value != nullptr;
    });
    w.byte(compact ? kCompactForm : kSlotsForm);
    w.varint(slots.size());
    w.varint(link(SchemaImageAccess::free_head(a)));
    std::string rows;
    std::string records;
    for (const auto& slot : slots) {
      if (!compact) {
        base::append_le32(rows, slot.version);
        base::append_le32(rows, link(slot.next_free));
      }
      if (slot.value) append_text(w, *slot.value, records);
      append_end(w, records, rows, "an arena's records exceed 4 GiB");
    }
    w.text(rows);
    w.text(records);
  }
  static void read(Reader& r, Arena<T, Key>& a) {
    auto& slots = SchemaImageAccess::slots(a);
    const std::uint8_t form = r.byte();
    const std::size_t n = r.count(1);
    if (n >= Key::kNullIndex) r.fail("an arena has more slots than keys can name");
    const std::uint64_t head = r.varint();
    const std::string_view rows = r.bytes(r.count(1));
    const std::string_view records = r.bytes(r.count(1));
    if (r.failed()) return;
    if (form > kCompactForm) {
      r.fail("an arena's slot table has an unknown form");
      return;
    }
    const std::size_t row = form == kCompactForm ? kCompactRow : kRow;
    if (head > n || rows.size() != n * row || (form == kCompactForm && head != 0)) {
      r.fail("an arena's slot table does not fit its slots");
      return;
    }
    slots.resize(n);
    std::size_t live = 0;
    std::uint32_t end = 0;
    if (form == kCompactForm) {
      for (std::size_t i = 0; i < n; ++i) {
        slots[i].version = 1;
        const std::uint32_t next_end = base::load_le32(rows.data() + i * kCompactRow);
        if (next_end < end) {
          r.fail("an arena slot's version does not match its record");
          return;
        }
        end = next_end;
      }
      live = n;
    } else {
      // Versions are odd exactly while a slot holds a record, and a free slot's record is
      // empty.
      for (std::size_t i = 0; i < n; ++i) {
        const char* at = rows.data() + i * kRow;
        auto& slot = slots[i];
        slot.version = base::load_le32(at);
        slot.next_free = unlink(base::load_le32(at + 4));
        const std::uint32_t next_end = base::load_le32(at + 8);
        const bool has_record = slot.version % 2 == 1;
        if (next_end < end || (!has_record && next_end != end)) {
          r.fail("an arena slot's version does not match its record");
          return;
        }
        end = next_end;
        live += has_record ? 1 : 0;
      }
    }
    if (end != records.size()) {
      r.fail("an arena's records do not fill their bytes");
      return;
    }
    // The free list runs through every free slot once.
    const std::uint32_t free_head = unlink(static_cast<std::uint32_t>(head));
    std::size_t free = 0;
    for (std::uint32_t i = free_head; i != Key::kNullIndex; i = slots[i].next_free) {
      if (i >= n || slots[i].version % 2 == 1 || ++free > n - live) {
        r.fail("an arena's free list is broken");
        return;
      }
    }
    if (free != n - live) {
      r.fail("an arena's free list misses a free slot");
      return;
    }
    SchemaImageAccess::free_head(a) = free_head;
    SchemaImageAccess::live(a) = live;
    SchemaImageAccess::read_on_demand(a, [rows, row, records](std::uint32_t index, T& record) {
      // The end of a slot's record stands last in its row.
      const char* at = rows.data() + std::size_t{index} * row + row - 4;
      const std::uint32_t start = index == 0 ? 0 : base::load_le32(at - row);
      Reader part(records.substr(start, base::load_le32(at) - start));
      Codec<T>::read(part, record);
      return !part.failed() && part.remaining() == 0;
    });
  }
  static constexpr void describe(Signature& s) {
    s.add("arena with a slot table, or only the ends of its records where all are first made;");
    Codec<T>::describe(s);
  }
};

// A table only the build reads: a text of its own, read when first used.
template <class Map>
struct Codec<OnDemandTable<Map>> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const OnDemandTable<Map>& t) {
    Writer table;
    Codec<Map>::write(table, t.map());
    if (table.error()) w.refuse(*table.error());
    w.text(table.out());
  }
  static void read(Reader& r, OnDemandTable<Map>& t) {
    const std::string_view text = r.bytes(r.count(1));
    if (r.failed()) return;
    // Most of a namespace's tables are empty: read now, they spare the flag a lazy table
    // allocates.
    if (text.size() <= kReadAtOnce) {
      fill(text, SchemaImageAccess::map(t));
      return;
    }
    SchemaImageAccess::read_on_demand(t, [text](Map& map) { fill(text, map); });
  }
  static constexpr std::size_t kReadAtOnce = 2;
  static void fill(std::string_view text, Map& map) {
    Reader part(text);
    Codec<Map>::read(part, map);
    if (part.failed() || part.remaining() != 0) map.clear();  // a damaged table reads empty
  }
  static constexpr void describe(Signature& s) {
    s.add("on demand");
    Codec<Map>::describe(s);
  }
};

template <class T>
struct Codec<ValueCache<T>> {
  // A cache: empty in the image, filled again on use.
  static constexpr std::size_t kMinSize = 0;
  static void write(Writer&, const ValueCache<T>&) {}
  static void read(Reader&, ValueCache<T>&) {}
  static constexpr void describe(Signature& s) { s.add("cache;"); }
};

template <>
struct Codec<NameTable> {
  static constexpr std::size_t kMinSize = 1;
  // The table laid out as lay_out_names lays it out, used where it lies when read.
  static void write(Writer& w, const NameTable& t);
  static void read(Reader& r, NameTable& t);
  static constexpr void describe(Signature& s) { s.add("names laid out with their index;"); }
};

template <>
struct Codec<LineIndexTable> {
  static constexpr std::size_t kMinSize = 2;
  // The form, then the documents as a text read when the table is first used.
  static void write(Writer& w, const LineIndexTable& t);
  static void read(Reader& r, LineIndexTable& t);
  static constexpr void describe(Signature& s) { s.add("line tables on demand;"); }
};

template <>
struct Codec<StateSet> {
  static constexpr std::size_t kMinSize = 2;
  static void write(Writer& w, const StateSet& v);
  static void read(Reader& r, StateSet& v);
  static constexpr void describe(Signature& s) { s.add("state set;"); }
};

template <>
struct Codec<std::shared_ptr<const CompiledPattern>> {
  static constexpr std::size_t kMinSize = 1;
  // The translation RE2 compiled, compiled again on reading.
  static void write(Writer& w, const std::shared_ptr<const CompiledPattern>& v);
  static void read(Reader& r, std::shared_ptr<const CompiledPattern>& v);
  static constexpr void describe(Signature& s) { s.add("pattern;"); }
};

// A compiled automaton as its states' labels and transitions, then its counters and ends. A
// state's number is its place, and its particle's place in the schema is left out: only the
// build's checks, which compile models afresh, report it.
template <>
struct Codec<Fragment> {
  static constexpr std::size_t kMinSize = 5;
  // A state's label flag and transition count.
  static constexpr std::size_t kStateMinSize = 2;
  static void write(Writer& w, const Fragment& v) {
    w.varint(v.states.size());
    for (const FragmentState& state : v.states) {
      Codec<std::optional<TermLabel>>::write(w, state.label);
      Codec<TransitionList>::write(w, state.transitions);
    }
    Codec<std::vector<OccurrenceCounter>>::write(w, v.counters);
    w.varint(v.start);
    w.varint(v.end);
    Codec<bool>::write(w, v.nullable);
  }
  static void read(Reader& r, Fragment& v) {
    const std::size_t n = r.count(kStateMinSize);
    v.states.resize(n);
    for (std::size_t i = 0; i < n && !r.failed(); ++i) {
      FragmentState& state = v.states[i];
      state.number = static_cast<std::uint32_t>(i);
      Codec<std::optional<TermLabel>>::read(r, state.label);
      Codec<TransitionList>::read(r, state.transitions);
    }
    Codec<std::vector<OccurrenceCounter>>::read(r, v.counters);
    Codec<std::size_t>::read(r, v.start);
    Codec<std::size_t>::read(r, v.end);
    Codec<bool>::read(r, v.nullable);
  }
  static constexpr void describe(Signature& s) {
    s.add("automaton: states by place without their particles' places;");
    Codec<std::optional<TermLabel>>::describe(s);
    Codec<TransitionList>::describe(s);
    Codec<std::vector<OccurrenceCounter>>::describe(s);
    Codec<std::size_t>::describe(s);
    Codec<bool>::describe(s);
  }
};

// The start of an automaton and its size; the automaton itself as a text read on first use,
// then its successor closures and its states' labels as texts used where they lie.
template <>
struct Codec<AutomatonContent> {
  static constexpr std::size_t kMinSize = 6;
  static void write(Writer& w, const AutomatonContent& v);
  static void read(Reader& r, AutomatonContent& v);
  static constexpr void describe(Signature& s) {
    s.add("automaton;");
    Codec<std::optional<OpenContent>>::describe(s);
    Codec<AutomatonConfiguration>::describe(s);
    Codec<Fragment>::describe(s);
    s.add("successor closures of every state in whole words;");
    s.add("labels of every state laid out in fixed records;");
    s.add_number(kLaidLabelSize);
  }
};

template <>
struct Codec<SubstitutionMap> {
  using Entries = std::unordered_map<ElementKey, QNameSet>;
  static constexpr std::size_t kMinSize = 2;
  static void write(Writer& w, const SubstitutionMap& v) {
    Codec<Entries>::write(w, SchemaImageAccess::entries(v));
  }
  static void read(Reader& r, SubstitutionMap& v) {
    Codec<Entries>::read(r, SchemaImageAccess::entries(v));
  }
  static constexpr void describe(Signature& s) {
    s.add("substitutions;");
    Codec<Entries>::describe(s);
  }
};

// A shared record that is always there (the model of an all group).
template <class T>
requires Reflectable<T>
struct Codec<std::shared_ptr<const T>> {
  static constexpr std::size_t kMinSize = Codec<T>::kMinSize;
  static void write(Writer& w, const std::shared_ptr<const T>& v) {
    if (!v) {
      w.refuse("an empty shared record");
      return;
    }
    Codec<T>::write(w, *v);
  }
  static void read(Reader& r, std::shared_ptr<const T>& v) {
    auto value = std::make_shared<T>();
    Codec<T>::read(r, *value);
    v = std::move(value);
  }
  static constexpr void describe(Signature& s) {
    s.add("shared;");
    Codec<T>::describe(s);
  }
};

// The automata by type: a row per automaton of its key and the end of its text, in ascending
// order of keys, used where it lies; then the automata, each a text of its own read on first
// lookup (a damaged text reads as no automaton). Last: its description names the codecs of
// all an automaton holds.
template <>
struct Codec<AutomatonTable> {
  static constexpr std::size_t kMinSize = 2;
  static constexpr std::size_t kRow = SchemaImageAccess::kAutomatonRow;
  static void write(Writer& w, const AutomatonTable& t) {
    std::string rows;
    std::string texts;
    for (const ComplexTypeKey key : t.keys()) {
      base::append_le32(rows, key.index);
      base::append_le32(rows, key.version);
      const ContentAutomaton* automaton = t.find(key);
      if (automaton) {
        append_text(w, *automaton, texts);
      } else {
        w.refuse("an automaton that could not be read");
      }
      append_end(w, texts, rows, "the automata exceed 4 GiB");
    }
    w.text(rows);
    w.text(texts);
  }
  static void read(Reader& r, AutomatonTable& t) {
    const std::string_view rows = r.bytes(r.count(1));
    const std::string_view texts = r.bytes(r.count(1));
    if (r.failed()) return;
    if (rows.size() % kRow != 0) {
      r.fail("an automaton table's rows do not fit");
      return;
    }
    std::uint64_t last = 0;
    std::uint32_t end = 0;
    for (std::size_t at = 0; at < rows.size(); at += kRow) {
      const std::uint64_t key = SchemaImageAccess::order(
          {base::load_le32(rows.data() + at), base::load_le32(rows.data() + at + 4)});
      const std::uint32_t next_end = base::load_le32(rows.data() + at + 8);
      if (at > 0 && key <= last) {
        r.fail("an automaton table's keys are not ascending");
        return;
      }
      if (next_end < end) {
        r.fail("an automaton table's texts are out of order");
        return;
      }
      last = key;
      end = next_end;
    }
    if (end != texts.size()) {
      r.fail("an automaton table's texts do not fill their bytes");
      return;
    }
    SchemaImageAccess::read_on_demand(t, rows, texts, &read_automaton);
  }
  static std::optional<ContentAutomaton> read_automaton(std::string_view text) {
    Reader part(text);
    ContentAutomaton automaton;
    Codec<ContentAutomaton>::read(part, automaton);
    if (part.failed() || part.remaining() != 0) return std::nullopt;
    return automaton;
  }
  static constexpr void describe(Signature& s) {
    s.add("automaton table: rows of keys and text ends in place, keys ascending;");
    Codec<ContentAutomaton>::describe(s);
  }
};

// The particle of complex content: a flag, then the outline and the particle as a text of
// its own, read when first used (a damaged text reads as no particle). Last: it is no
// template, so the codecs of everything a particle holds must be declared before it.
template <>
struct Codec<ContentParticle> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const ContentParticle& v) {
    w.byte(v.has_value() ? 1 : 0);
    if (!v.has_value()) return;
    Codec<ParticleOutline>::write(w, outline_of(*v));
    Writer text = w.nested();
    Codec<Particle>::write(text, *v);
    if (text.error()) w.refuse(*text.error());
    w.text(text.out());
  }
  static void read(Reader& r, ContentParticle& v) {
    if (!r.flag()) {
      v.reset();
      return;
    }
    ParticleOutline outline;
    Codec<ParticleOutline>::read(r, outline);
    const std::string_view text = r.bytes(r.count(1));
    if (r.failed()) return;
    SchemaImageAccess::read_on_demand(v, text, outline, &read_particle);
  }
  static bool read_particle(std::string_view text, Particle& particle) {
    Reader part(text);
    Codec<Particle>::read(part, particle);
    return !part.failed() && part.remaining() == 0;
  }
  static constexpr void describe(Signature& s) {
    s.add("content particle on demand, with its outline;");
    Codec<ParticleOutline>::describe(s);
    Codec<Particle>::describe(s);
  }
};

}  // namespace corvel::image
