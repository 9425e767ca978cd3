/*
 * Turns a schema set and its prepared content models into one byte image and back. Behind a frame
 * and a header with the caller's identity lie three parts (names, set, models), found through a
 * table of offsets and lengths. Codecs write and read values in the same order and note trouble in
 * their Writer or Reader, which the public functions turn into an error result. Line tables and
 * automaton texts are left to functions that hold views of the image, so its bytes must stay in
 * place until those have run.
 */
#include "corvel/image/schema_image.hpp"

#include <mutex>
#include <unordered_set>

#include "base/bytes.hpp"
#include "base/image_frame.hpp"
#include "image/codec.hpp"
#include "image/format.hpp"

namespace corvel {
namespace image {

// ---------------------------------------------------------------------------------------
// The codecs that are not plain fields

void Codec<const char*>::read(Reader& r, const char*& v) {
  // Constraint names are string literals in a fresh set; read back they live here, once each.
  static std::mutex mutex;
  // The nodes of an unordered_set do not move when it grows, so a c_str() handed out earlier stays
  // valid. Nothing here erases a name, which is what lets the pointers be kept without an owner.
  static std::unordered_set<std::string> names;
  std::string name;
  Codec<std::string>::read(r, name);
  // Taken after the name is decoded, so concurrent readers wait for each other just for the
  // insertion.
  const std::lock_guard<std::mutex> lock(mutex);
  // For a name already present, insert returns the existing element, so equal names read back as
  // the same pointer.
  v = names.insert(std::move(name)).first->c_str();
}

namespace {

// Error categories are compared by address, and an address means nothing in another process. The
// image therefore stores a name, and the function gives back this process's category object.
struct ErrorCategory {
  std::string_view name;
  const std::error_category& (*category)();
};
// Both directions search this table: an entry makes a category storable and readable, and its name
// goes into the image bytes, so renaming one makes images with the old name unreadable.
const ErrorCategory kErrorCategories[] = {
    {"generic", &std::generic_category},
    {"system", &std::system_category},
    {"iostream", &std::iostream_category},
};

}  // namespace

void Codec<std::error_code>::write(Writer& w, const std::error_code& v) {
  for (const ErrorCategory& c : kErrorCategories) {
    if (v.category() == c.category()) {
      w.text(c.name);
      Codec<int>::write(w, v.value());
      return;
    }
  }
  // Reached for a category outside the table, such as that of std::future_error. Nothing is stored
  // for it; the refusal makes write_schema_image return an error instead of an image.
  w.refuse(std::string("an I/O error of the category ") + v.category().name());
}

void Codec<std::error_code>::read(Reader& r, std::error_code& v) {
  std::string name;
  Codec<std::string>::read(r, name);
  int value = 0;
  Codec<int>::read(r, value);
  for (const ErrorCategory& c : kErrorCategories) {
    if (name == c.name) {
      v = std::error_code(value, c.category());
      return;
    }
  }
  r.fail("an I/O error names an unknown category");
}

void Codec<NameTable>::write(Writer& w, const NameTable& t) { w.text(lay_out_names(t)); }

void Codec<NameTable>::read(Reader& r, NameTable& t) {
  const std::string_view layout = r.bytes(r.count(1));
  // The failure test comes first, so that bytes from a failed read are not adopted and the earlier
  // error is the one that stands.
  if (!r.failed() && !adopt_laid_out_names(t, layout)) r.fail("the name table is damaged");
}

namespace {

enum class LineForm : std::uint8_t { Compact = 0, Counted = 1 };

// Stores the count and then the step from each value to the next, which keeps the varints short:
// 0, 40, 95 becomes 3, 0, 40, 55. Values must not descend. After 40, a 10 would wrap to a step of
// 2^64 - 30, which read_ascending refuses.
void write_ascending(Writer& w, const std::vector<std::uint64_t>& values) {
  w.varint(values.size());
  std::uint64_t last = 0;
  for (std::uint64_t v : values) {
    w.varint(v - last);
    last = v;
  }
}

void read_ascending(Reader& r, std::vector<std::uint64_t>& values) {
  const std::size_t n = r.count(1);
  values.resize(n);
  std::uint64_t last = 0;
  for (std::uint64_t& v : values) {
    const std::uint64_t step = r.varint();
    // Compares the step with the room left above last, because adding first would wrap and hide
    // the overflow. With last at 40, the largest step accepted is 2^64 - 41.
    if (step > ~std::uint64_t{0} - last) r.fail("an offset does not fit in 64 bits");
    if (r.failed()) return;
    // Advances the running total and stores it in one go, undoing the subtraction in
    // write_ascending.
    v = last += step;
  }
}

}  // namespace

// The documents go into a Writer of their own and are stored as one block with its length, so that
// the reader can step over them undecoded. A Full table is stored as Counted: the text itself
// stays out, and the character size and continuation offsets taken from it go in.
void Codec<LineIndexTable>::write(Writer& w, const LineIndexTable& t) {
  const bool compact = t.form() == LineIndexTable::Form::Compact;
  Codec<LineForm>::write(w, compact ? LineForm::Compact : LineForm::Counted);
  Writer documents;
  documents.varint(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    const LineIndex& index = t.at(i);
    documents.text(index.document);
    write_ascending(documents, index.line_starts);
    // A compact document ends after its line starts; read_line_tables leaves its loop body at the
    // same point.
    if (compact) continue;
    const TextCharacters characters =
        t.form() == LineIndexTable::Form::Full ? text_characters(index.text) : t.characters(i);
    documents.varint(characters.size);
    write_ascending(documents, characters.continuations);
  }
  w.text(documents.out());
}

namespace {

// Decodes the block that the table's codec set aside. It has a Reader of its own and returns a
// plain table, so damage shows in the result and not as an error of the image.
LineIndexTable read_line_tables(LineIndexTable::Form form, std::string_view text) {
  Reader r(text);
  LineIndexTable t(form);
  // A document takes at least two bytes: one for the length of its name and one for the number of
  // its line starts.
  const std::size_t n = r.count(2);
  for (std::size_t i = 0; i < n && !r.failed(); ++i) {
    LineIndex index;
    Codec<std::string>::read(r, index.document);
    read_ascending(r, index.line_starts);
    if (form == LineIndexTable::Form::Compact) {
      t.push(std::move(index));
      continue;
    }
    TextCharacters characters;
    Codec<std::uint64_t>::read(r, characters.size);
    read_ascending(r, characters.continuations);
    t.push_counted(std::move(index), std::move(characters));
  }
  // Damaged documents read as none: their errors then have no line.
  if (r.failed() || r.remaining() != 0) return LineIndexTable(form);
  return t;
}

}  // namespace

void Codec<LineIndexTable>::read(Reader& r, LineIndexTable& t) {
  LineForm form = LineForm::Compact;
  Codec<LineForm>::read(r, form);
  const std::string_view text = r.bytes(r.count(1));
  if (r.failed()) return;
  const LineIndexTable::Form f =
      form == LineForm::Compact ? LineIndexTable::Form::Compact : LineIndexTable::Form::Counted;
  // The lambda holds a view of the image bytes, not a copy, so they must still be there when it
  // runs. What is checked now is the form and the length of the block; its content is checked by
  // read_line_tables.
  t = LineIndexTable(f, [f, text] { return read_line_tables(f, text); });
}

// Stores a flag for the form, the word count, and the words as varints, so that sparse low words
// stay short. The form is kept because the reader rebuilds the same one and checks the count
// against it.
void Codec<StateSet>::write(Writer& w, const StateSet& v) {
  w.byte(v.is_inline() ? 0 : 1);
  w.varint(v.word_count());
  for (std::size_t i = 0; i < v.word_count(); ++i) w.varint(v.word(i));
}

void Codec<StateSet>::read(Reader& r, StateSet& v) {
  const bool heap = r.flag();
  const std::size_t words = r.count(1);
  // The inline form has four words; a heap form is only made for more.
  if (heap ? words <= 4 : words != 4) {
    r.fail("a state set has a word count its form never has");
    return;
  }
  // The constructor takes a number of states and a word holds 64 of them, so 5 stored words make a
  // set for 320 states.
  v = heap ? StateSet(words * 64) : StateSet();
  // A word at a time: a start configuration holds many states, and the set is sized for all
  // of its words already.
  for (std::size_t i = 0; i < words && !r.failed(); ++i) v.add_word(i, r.varint());
}

// Stores the pattern's text with a presence byte before it; the compiled form is rebuilt on
// reading. An empty pointer is a single zero byte.
void Codec<std::shared_ptr<const CompiledPattern>>::write(
    Writer& w, const std::shared_ptr<const CompiledPattern>& v) {
  w.byte(v ? 1 : 0);
  if (v) w.text(v->regex.pattern());
}

void Codec<std::shared_ptr<const CompiledPattern>>::read(
    Reader& r, std::shared_ptr<const CompiledPattern>& v) {
  // An absent pattern leaves v as the caller passed it, which in a freshly made set is its initial
  // value.
  if (!r.flag()) return;
  std::string translated;
  Codec<std::string>::read(r, translated);
  if (r.failed()) return;
  // Compiles at once, so a bad pattern refuses the whole image instead of surfacing during a
  // validation. Each stored pattern gets an object of its own, even if several were one shared
  // object when written.
  auto compiled = std::make_shared<const CompiledPattern>(translated);
  if (!compiled->regex.ok()) {
    r.fail("a stored pattern does not compile");
    return;
  }
  v = std::move(compiled);
}

namespace {

// The indices of an automaton point into its own states and counters.
bool fragment_is_whole(const Fragment& f) {
  const std::size_t n = f.states.size();
  // An automaton without states has no valid index at all, so its start and end must both be 0;
  // otherwise both must name an existing state.
  if (n == 0 ? f.start != 0 || f.end != 0 : f.start >= n || f.end >= n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const FragmentState& s = f.states[i];
    // A state's number has to equal its position, so that the two can be used interchangeably:
    // states[2] must carry number 2.
    if (s.number != i) return false;
    for (const Transition& t : s.transitions) {
      if (t.target() >= n) return false;
      switch (t.kind()) {
        case TransitionKind::Epsilon:
          break;
        case TransitionKind::Consume:
          // A consuming transition is matched against the label of the state it leaves, so that
          // state must have one.
          if (!s.label) return false;
          break;
        case TransitionKind::CounterEnter:
        case TransitionKind::CounterIncrement:
        case TransitionKind::CounterRepeat:
        case TransitionKind::CounterExit:
          if (t.counter() >= f.counters.size()) return false;
          break;
        default:
          // The kind comes from stored bytes and may match none of the enumerators; such a
          // transition makes the whole fragment invalid.
          return false;
      }
    }
  }
  return true;
}

bool counter_values_fit(const std::vector<std::uint32_t>& values, std::size_t counters) {
  return values.size() == counters;
}

// An automaton's start configuration speaks of its own states and counters.
bool configuration_fits(const AutomatonConfiguration& c, std::size_t states, std::size_t counters) {
  // A visitor with one overload for each form of configuration. std::visit needs a match for every
  // alternative, so a new form does not compile until its bounds are checked here too.
  struct Check {
    std::size_t n;
    std::size_t counters;
    bool operator()(const PlainConfiguration& p) const {
      bool fits = true;
      // The callback has no result to stop the walk with, so the answer is gathered in fits, and
      // one state out of range makes it false for good.
      p.states.for_each([&](std::uint32_t s) { fits = fits && s < n; });
      return fits;
    }
    bool operator()(const VectorsConfiguration& v) const {
      for (const VectorConfiguration& e : v.entries) {
        if (e.state >= n || !counter_values_fit(e.values, counters)) return false;
      }
      return true;
    }
    bool operator()(const SingleRangeConfiguration& s) const {
      // The entries of this form carry an interval but no counter index, so it has a meaning just
      // for an automaton with exactly one counter.
      if (counters != 1) return false;
      for (const auto& [state, interval] : s.entries) {
        if (state >= n) return false;
      }
      return true;
    }
    bool operator()(const PinnedRangeConfiguration& p) const {
      // The pinned index must name a counter, and the stored count must agree with the
      // automaton's. With 2 counters, pinned may be 0 or 1.
      if (p.pinned >= counters || p.counter_count != counters) return false;
      for (const auto& [key, interval] : p.entries) {
        if (key.state >= n || !counter_values_fit(key.values, counters)) return false;
      }
      return true;
    }
  };
  return std::visit(Check{states, counters}, c);
}

// What a damaged automaton text reads as: the states and counters it announced, and no way
// through them, so that no child matches.
Fragment dead_fragment(std::size_t states, std::uint32_t accept, std::size_t counters) {
  Fragment f;
  f.states.resize(states);
  // Keeps the rule that a state's number is its position, which fragment_is_whole demands of a
  // decoded fragment.
  for (std::size_t i = 0; i < states; ++i) f.states[i].number = static_cast<std::uint32_t>(i);
  f.counters.resize(counters);
  f.end = accept;
  return f;
}

}  // namespace

// The numbers of states and counters and the accepting state are written ahead of the fragment,
// although it holds them too. The reader can then check the other blocks and build a core before
// decoding the fragment.
void Codec<AutomatonContent>::write(Writer& w, const AutomatonContent& v) {
  image::write(w, v.open_content);
  image::write(w, v.initial);
  // Reading always builds a core, so a missing one has no stored form and is refused.
  if (!v.core) {
    w.refuse("an automaton without a core");
    return;
  }
  const Fragment& f = v.core->automaton();
  w.varint(f.states.size());
  w.varint(f.end);
  w.varint(f.counters.size());
  Writer fragment;
  image::write(fragment, f);
  // The fragment has its own Writer, and a refusal noted there is unknown to w. Without this step
  // an incomplete automaton would end up in an image that counts as written.
  if (fragment.error()) w.refuse(*fragment.error());
  w.text(fragment.out());
  // Made here once rather than at every first step of a validation.
  w.text(laid_successor_words(*v.core));
  w.text(laid_label_records(f));
}

// Checks sizes and the start configuration at once and leaves the fragment itself to the function
// given to the core. An error found here refuses the image; damage found later in the fragment
// yields a dead automaton.
void Codec<AutomatonContent>::read(Reader& r, AutomatonContent& v) {
  image::read(r, v.open_content);
  image::read(r, v.initial);
  std::uint32_t states = 0;
  std::uint32_t accept = 0;
  std::uint16_t counters = 0;
  image::read(r, states);
  image::read(r, accept);
  image::read(r, counters);
  const std::string_view text = r.bytes(r.count(1));
  const std::string_view laid = r.bytes(r.count(1));
  const std::string_view labels = r.bytes(r.count(1));
  if (r.failed()) return;
  // Each state and counter takes a byte of the text at least.
  if (states == 0 || accept >= states || std::size_t{states} + counters > text.size()) {
    r.fail("an automaton's size does not fit its text");
    return;
  }
  // One closure of whole words per state; a closure with a bit past the last state is made
  // afresh when it is first used.
  if (laid.size() != std::size_t{states} * ((std::size_t{states} + 63) / 64) * 8) {
    r.fail("an automaton's successor closures do not fit its size");
    return;
  }
  if (labels.size() != std::size_t{states} * kLaidLabelSize) {
    r.fail("an automaton's laid labels do not fit its size");
    return;
  }
  // The start configuration is already decoded, so its indices are checked against the announced
  // sizes; the fragment is later held to the same sizes.
  if (!configuration_fits(v.initial, states, counters)) {
    r.fail("an automaton's start lies outside it");
    return;
  }
  v.core = std::make_shared<const AutomatonCore>(
      states, accept,
      [=] {
        Reader part(text);
        Fragment f;
        image::read(part, f);
        // The decoded sizes must equal the announced ones, since the closures, the labels and the
        // start configuration were checked against those. The index check comes last and looks at
        // a completely decoded fragment.
        const bool fits = !part.failed() && part.remaining() == 0 && f.states.size() == states &&
                          f.end == accept && f.counters.size() == counters && fragment_is_whole(f);
        if (!fits) return dead_fragment(states, accept, counters);
        return f;  // moved, not copied as a conditional expression would
      },
      laid, labels);
}

namespace {

// ---------------------------------------------------------------------------------------
// The set and the models

// Every field of the set, named once: a field added to SchemaSet stops the build here until
// the image knows it. The name table is a part of its own, read first.
template <class Set, class F>
void for_each_set_field(Set& set, F&& f) {
  // The names bind by position, so they must stand in the order in which SchemaSet declares its
  // fields. With two of them swapped this could still compile while storing fields under each
  // other's name.
  auto& [line_tables, documents, simple_types, complex_types, elements, attributes,
         attribute_groups, model_groups, notations, identity_constraints, facet_cache,
         enumeration_cache, directive_resolutions, pending_errors, unreadable_directives,
         builtin_types, globals, document_uris, chameleon_documents, component_origins,
         namespace_bindings, name_table, max_depth, xsd_version, pattern_comments] = set;
  (void)facet_cache;  // caches fill again on use
  (void)enumeration_cache;
  (void)name_table;
  // Writing and reading both walk this list, so its order is the order of the bytes. The format
  // hash sees the types of the fields and not these calls: a reordering here needs a new
  // kFormatVersion, or older images would be misread.
  f(line_tables);
  f(documents);
  f(simple_types);
  f(complex_types);
  f(elements);
  f(attributes);
  f(attribute_groups);
  f(model_groups);
  f(notations);
  f(identity_constraints);
  f(directive_resolutions);
  f(pending_errors);
  f(unreadable_directives);
  f(builtin_types);
  f(globals);
  f(document_uris);
  f(chameleon_documents);
  f(component_origins);
  f(namespace_bindings);
  f(max_depth);
  f(xsd_version);
  f(pattern_comments);
}

// The models' own fields; the set pointer is the set read with them.
template <class Models, class F>
void for_each_model_field(Models& models, F&& f) {
  auto& [set, automata, failures, substitutions] = models;
  (void)set;
  f(automata);
  f(failures);
  f(substitutions);
}

// Never called: the types of the set's fields, counted as in for_each_set_field.
[[maybe_unused]] auto set_field_types(SchemaSet* set) {
  auto& [line_tables, documents, simple_types, complex_types, elements, attributes,
         attribute_groups, model_groups, notations, identity_constraints, facet_cache,
         enumeration_cache, directive_resolutions, pending_errors, unreadable_directives,
         builtin_types, globals, document_uris, chameleon_documents, component_origins,
         namespace_bindings, name_table, max_depth, xsd_version, pattern_comments] = *set;
  // For a structured binding decltype gives the declared type of the member, not a reference, so
  // the list holds the field types themselves in declaration order.
  return TypeList<
      decltype(line_tables), decltype(documents), decltype(simple_types), decltype(complex_types),
      decltype(elements), decltype(attributes), decltype(attribute_groups), decltype(model_groups),
      decltype(notations), decltype(identity_constraints), decltype(facet_cache),
      decltype(enumeration_cache), decltype(directive_resolutions), decltype(pending_errors),
      decltype(unreadable_directives), decltype(builtin_types), decltype(globals),
      decltype(document_uris), decltype(chameleon_documents), decltype(component_origins),
      decltype(namespace_bindings), decltype(name_table), decltype(max_depth),
      decltype(xsd_version), decltype(pattern_comments)>{};
}

// The comma fold runs from left to right, so the order of the types goes into the signature as
// well as the types.
template <class... F>
constexpr void describe_all(Signature& s, TypeList<F...>) {
  (describe<F>(s), ...);
}

// Combines the version with the types of the stored fields, so that an image written with other
// types is refused instead of misread. The two caches are described too, though their content is
// not stored, so a change to their types also makes older images unreadable.
constexpr std::uint64_t format_hash() {
  Signature s;
  s.add("schema image");
  s.add_number(kFormatVersion);
  // The call stands inside decltype and is never evaluated, so the null pointer is not
  // dereferenced.
  describe_all(s, decltype(set_field_types(nullptr)){});
  describe_all(
      s,
      TypeList<decltype(PreparedContentModels::automata), decltype(PreparedContentModels::failures),
               decltype(PreparedContentModels::substitutions)>{});
  return s.hash();
}

SchemaImageError error(SchemaImageError::Kind kind, std::string detail) {
  return SchemaImageError{kind, std::move(detail)};
}

// Finds a part through its table entry, an offset from the start of the image followed by a
// length, and decodes it with a Reader that ends where the part ends. The caller must have checked
// that the image holds the whole header, because the entry is loaded before any other check.
template <class Value, class F>
base::Status<SchemaImageError> read_part(std::string_view image, std::size_t identity_size,
                                         Part part, Value& value, F&& read_fields) {
  const std::size_t entry = part_entry(identity_size, part);
  const std::uint64_t offset = base::load_le64(image, entry);
  const std::uint64_t length = base::load_le64(image, entry + 8);
  // The length is compared with what is left after the offset, because their sum could wrap. In an
  // image of 1000 bytes, offset 900 with length 2^64 - 1 would add up to 899; compared with the
  // remaining 100 it is refused.
  if (offset < header_size(identity_size) || offset > image.size() ||
      length > image.size() - offset) {
    return base::Err(error(SchemaImageError::Kind::Damaged, "a part lies outside the image"));
  }
  Reader r(image.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
  read_fields(r, value);
  // Leftover bytes mean that the fields did not decode as they were written, even if no single
  // value failed.
  if (!r.failed() && r.remaining() != 0) r.fail("a part holds bytes after its last value");
  if (r.failed()) return base::Err(error(SchemaImageError::Kind::Damaged, r.why()));
  return {};
}

base::ImageFormat frame_format() { return {kMagic, kFormatVersion, schema_image_format_hash()}; }

}  // namespace
}  // namespace image

std::string to_string(const SchemaImageError& error) {
  if (error.kind == SchemaImageError::Kind::NotSerialisable) {
    return "schema image not written: " + error.detail;
  }
  return "schema image refused: " + error.detail;
}

std::uint64_t schema_image_format_hash() {
  // Being constexpr, the hash is computed during compilation, and calls at run time just return
  // it.
  static constexpr std::uint64_t kHash = image::format_hash();
  return kHash;
}

base::Result<std::string, SchemaImageError> write_schema_image(const SchemaSet& set,
                                                               const PreparedContentModels& models,
                                                               std::string_view identity) {
  using namespace image;
  using Kind = SchemaImageError::Kind;
  // Compared by address: an equal copy of the set does not count. The image does not store this
  // pointer, and the reader points the models at the set read along with them.
  if (models.set != &set) {
    return base::Err(error(Kind::NotSerialisable, "the models were prepared for another set"));
  }
  if (identity.size() > kMaxIdentity) {
    return base::Err(error(Kind::NotSerialisable, "the identity is longer than 4096 bytes"));
  }
  Writer w;
  // A reference to the Writer's own buffer, so the frame, the header and the codecs all write to
  // one string, and a position in it is an offset from the start of the image.
  std::string& out = w.out();
  out = base::begin_frame(frame_format());
  w.fixed32(static_cast<std::uint32_t>(identity.size()));
  w.fixed32(static_cast<std::uint32_t>(kPartCount));
  out.append(identity);
  // Makes zeroed room for the part table, whose entries are filled in once each part has been
  // written.
  out.resize(header_size(identity.size()), '\0');

  // Writes a part and then its table entry, since the length is known only afterwards. A part that
  // starts at 200 and leaves the buffer at 260 bytes gets 200 and 60. The start is kept as an
  // index because the buffer may move while it grows.
  const auto part = [&](Part p, auto&& write_fields) {
    const std::size_t start = out.size();
    write_fields();
    base::store_le64(out, part_entry(identity.size(), p), start);
    base::store_le64(out, part_entry(identity.size(), p) + 8, out.size() - start);
  };
  part(Part::Names, [&] { image::write(w, set.name_table); });
  part(Part::Set, [&] { for_each_set_field(set, [&](const auto& f) { image::write(w, f); }); });
  part(Part::Models,
       [&] { for_each_model_field(models, [&](const auto& f) { image::write(w, f); }); });
  // A refusal does not stop the later parts from being written; it is looked at once here, and the
  // unfinished buffer is dropped.
  if (w.error()) return base::Err(error(Kind::NotSerialisable, *w.error()));
  base::end_frame(out);
  // The name out is a reference into the Writer, so without the move the whole image would be
  // copied.
  return std::move(out);
}

// Checks run from the outside in: frame, header, identity, then the parts, so an image of another
// format or identity is turned away before its parts are decoded. The result still refers to the
// image bytes through undecoded line tables and automata, so the caller must keep them in place
// while it uses the result.
base::Result<OpenedSchemaImage, SchemaImageError> read_schema_image(std::string_view image,
                                                                    std::string_view identity,
                                                                    base::ImageCheck check) {
  using namespace corvel::image;
  using Kind = SchemaImageError::Kind;
  // With ImageCheck::bounds (the program's own images) the checksum is left out: the decoding
  // of every part is bounded, and a damaged identity or part table is refused by its checks.
  auto framed = base::open_frame(image, frame_format(), check);
  if (!framed) {
    switch (framed.error().kind) {
      case base::FrameError::Kind::other_format:
        return base::Err(error(Kind::NotAnImage, "no schema image"));
      case base::FrameError::Kind::other_version:
      case base::FrameError::Kind::other_layout:
        return base::Err(error(Kind::OtherFormat, std::move(framed.error().why)));
      case base::FrameError::Kind::truncated:
      case base::FrameError::Kind::damaged:
        break;
    }
    return base::Err(error(Kind::Damaged, std::move(framed.error().why)));
  }
  if (!framed->rest.empty()) return base::Err(error(Kind::Damaged, "bytes follow the image"));
  Reader head(framed->body);
  const std::size_t identity_size = head.fixed32();
  const std::uint32_t part_count = head.fixed32();
  // The size test is what lets the identity and the part table be read below without further
  // bounds checks.
  if (head.failed() || identity_size > kMaxIdentity || part_count != kPartCount ||
      image.size() < header_size(identity_size)) {
    return base::Err(error(Kind::Damaged, "the header is damaged"));
  }
  const std::string_view written_for = image.substr(kIdentityAt, identity_size);
  // The identity must match byte for byte; the error quotes the stored one to show what the image
  // was built from.
  if (written_for != identity) {
    return base::Err(error(Kind::OtherIdentity,
                           "built from other artefacts (" + std::string(written_for) + ")"));
  }

  // The set lives on the heap, so its address stays the same when the opened image is moved to the
  // caller, and the pointer stored in the models stays valid.
  OpenedSchemaImage opened{std::make_unique<SchemaSet>(), {}};
  SchemaSet& set = *opened.set;
  // The names are read before the set and the models, in the order in which they were written. Any
  // part that fails ends the reading, and what was decoded so far is released with opened.
  auto names = read_part(image, identity_size, Part::Names, set.name_table,
                         [](Reader& r, NameTable& t) { image::read(r, t); });
  if (!names) return base::Err(names.error());
  auto fields = read_part(image, identity_size, Part::Set, set, [](Reader& r, SchemaSet& s) {
    for_each_set_field(s, [&](auto& f) { image::read(r, f); });
  });
  if (!fields) return base::Err(fields.error());
  auto models = read_part(image, identity_size, Part::Models, opened.models,
                          [](Reader& r, PreparedContentModels& m) {
                            for_each_model_field(m, [&](auto& f) { image::read(r, f); });
                          });
  if (!models) return base::Err(models.error());
  // The pointer is not in the image and for_each_model_field passes over it, so it is set here; it
  // also meets the address check in write_schema_image if the pair is written again.
  opened.models.set = &set;
  return opened;
}

}  // namespace corvel
