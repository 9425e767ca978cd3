// The PDF object reader: loads a document from memory and offers the few operations the PDF
// analysis needs, over qpdf, without qpdf's side effects.
//
//   auto doc = fakturo::pdf::Document::load(bytes);  // `bytes` must outlive `doc`
//   if (!doc) return doc.error();                    // the reader's (English) description
//   fakturo::pdf::Object catalog = *doc->catalog();
//   fakturo::pdf::Object meta = catalog.get("Metadata");
//   auto xmp = doc->decoded(meta, 4 << 20);         // text, or DecodeError::limit_exceeded ...
//
// What the layer promises:
// - nothing is ever written to standard output or standard error, and the reader's warnings are
//   not collected without bound;
// - cross-reference tables and streams, object streams and documents encrypted with the empty
//   user password load transparently; `encrypted()` still tells whether the file was encrypted;
// - no call changes the document, no call throws, and every walk is bounded: the page tree is
//   read by an own iterative walk that visits every node once;
// - stream decoding (Flate and LZW with predictors, ASCII85, ASCIIHex, Brotli) stops as soon as
//   the output passes the caller's limit; a filter that cannot be decoded is a failure, never
//   the raw bytes in place of the decoded ones;
// - the reader's own decoding is bounded too: one stream yields at most 65 MiB, one document at
//   most 1 GiB in all, and an object stream whose members overlap (which would make qpdf parse
//   it over and over) or that holds more than 65 MiB counts as damaged: its objects are null;
// - a file with more than 1,000,000 objects (declared by its cross-reference sections, found as
//   "obj" keywords, or in qpdf's table after loading) is refused before any object is read,
//   with the description "mehr als 1.000.000 Objekte".
//
// A Document and its Objects belong to one thread at a time; an Object is valid while its
// Document lives. Keys are written without the leading slash: get("Metadata").
#pragma once

#include <base/result.hpp>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakturo::pdf {

// Object number and generation of an indirect object.
struct ObjectId {
  int number = 0;
  int generation = 0;
  friend bool operator==(const ObjectId&, const ObjectId&) = default;
  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

enum class Type : std::uint8_t {
  null,
  boolean,
  integer,
  real,
  string,
  name,
  array,
  dictionary,
  stream,
  other,  // content-stream operators and the like; never found in a document's objects
};

// A handle to one PDF object. Everything but `is_reference` and `id` looks through an indirect
// reference; a reference that cannot be resolved behaves as the null object.
class Object {
 public:
  Object() noexcept;  // the null object
  Object(const Object& other) noexcept;
  Object(Object&& other) noexcept;
  Object& operator=(const Object& other) noexcept;
  Object& operator=(Object&& other) noexcept;
  ~Object();

  Type type() const;
  bool is_null() const { return type() == Type::null; }
  bool is_name() const { return type() == Type::name; }
  bool is_string() const { return type() == Type::string; }
  bool is_array() const { return type() == Type::array; }
  bool is_dictionary() const { return type() == Type::dictionary; }
  bool is_stream() const { return type() == Type::stream; }

  // True when this handle is an indirect object (reached through "n g R" or taken from the
  // object table); `id` is then its number and generation, else {0, 0}.
  bool is_reference() const;
  ObjectId id() const;

  // Dictionary entries; for a stream those of its dictionary. Any other object has none.
  // A key whose value is null counts as absent, as the PDF format defines.
  Object get(std::string_view key) const;
  bool has(std::string_view key) const;
  std::vector<std::pair<std::string, Object>> entries() const;  // sorted by key
  Object dictionary() const;  // a stream's dictionary, a dictionary itself, else null

  // Array elements; any other object has none.
  std::size_t size() const;
  Object at(std::size_t index) const;

  // Values of the simple types, or nothing for an object of another type.
  std::optional<std::string> name() const;    // without '/', "#xx" escapes resolved
  std::optional<std::string> string() const;  // the string's bytes, decrypted
  std::optional<long long> integer() const;
  std::optional<bool> boolean() const;

  struct Access;  // for the reader's implementation only

 private:
  alignas(void*) unsigned char handle_[16];
};

// An object as its own bytes in the file show it, read without the reader (see
// Document::plain_object).
struct PlainObject {
  bool dictionary = false;             // else a value that holds no dictionary
  std::vector<std::string_view> keys;  // a dictionary's keys as written, views of the file
};

enum class DecodeError : std::uint8_t {
  limit_exceeded,  // the decoded data would be longer than the limit
  failed,          // a filter is unknown, not supported or met damaged data
};

// What kind of problem kept a document from loading.
enum class LoadProblem : std::uint8_t {
  damaged,   // the file's structure is broken or cut short (no trailer, no usable xref)
  password,  // encrypted, and the empty user password does not open it
  limit,     // beyond a limit of the reader (the object count)
  other,
};

class Document {
 public:
  // Loads a document. `bytes` must stay alive and unchanged as long as the Document. On
  // failure the error is the reader's description of the problem, without file name, and
  // `problem`, when given, receives its kind.
  static base::Result<Document, std::string> load(std::string_view bytes,
                                                  LoadProblem* problem = nullptr);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  std::string version() const;  // as in the header line, such as "1.7"
  bool encrypted() const;       // the trailer named an /Encrypt dictionary before decryption
  Object trailer() const;
  base::Result<Object, std::string> catalog() const;  // the dictionary /Root refers to

  // The pages in page order, found by walking the page tree from the catalog's /Pages.
  // Every node is visited at most once, so a loop or a shared subtree ends the branch.
  const std::vector<Object>& pages() const;

  // Numbers and generations of all objects of the cross-reference table, in ascending order.
  std::vector<ObjectId> object_ids() const;
  Object object(ObjectId id) const;  // null when there is no such object

  // What object(id) is, read from the object's own bytes without resolving it, so that a pass
  // over every object of a large file costs neither the reader's parse nor its cache: for an
  // object stored uncompressed and written plainly (see fakturo/pdf/src/plain_object.hpp), no
  // stream, either a dictionary that holds no further dictionary and its keys, or a value that
  // holds no dictionary. None for any other object, in an encrypted file, in a file whose
  // header is not at its start, and once the reader has met a damage (from a warning on, the
  // reader may rebuild its table); object(id) then tells.
  std::optional<PlainObject> plain_object(ObjectId id) const;

  // The stream's data with all filters undone, at most `limit` bytes. `produced`, when given,
  // receives the number of decoded bytes the filters delivered, also when decoding failed.
  base::Result<std::string, DecodeError> decoded(const Object& stream, std::size_t limit,
                                                 std::uint64_t* produced = nullptr) const;
  // The stream's data as stored (decrypted, filters not applied): its first `limit` bytes, and
  // its whole length. Both fail only when the object is no stream or cannot be read.
  std::optional<std::string> raw_prefix(const Object& stream, std::size_t limit) const;
  std::optional<std::uint64_t> raw_length(const Object& stream) const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakturo::pdf
