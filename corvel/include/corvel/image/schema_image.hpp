// Schema images: a built schema set with its prepared content models as one compact byte
// string, written once (at build time) and read back into a set that is used exactly like a
// freshly built one, without parsing, assembling or checking any schema document again.
//
//   auto image = write_schema_image(*set, prepare_content_models(*set), manifest_hash);
//   if (!image) return to_string(image.error());
//   ...
//   auto opened = read_schema_image(bytes, manifest_hash);   // bytes outlive the set
//   if (!opened) return to_string(opened.error());   // "schema image refused: ..."
//   corvel::SchemaSet& set = *opened->set;
//   const corvel::PreparedContentModels& models = opened->models;   // models.set == &set
//
// The image holds every field of the set and of the models: keys and name ids as written
// (the name table in id order), the documents' line tables, the component origins and the
// order of every hash table. It starts with a header naming its format (magic, version, a hash
// of the record layouts this engine was compiled with) and the caller's identity of what it
// was built from (the artefacts' manifest hash, say); an image of another format or identity,
// a truncated or damaged one is refused with an error value. Header and parts carry checksums,
// and every offset, count, variant index and enumeration value is checked against the bytes; a
// record that still does not read (only an image with forged checksums has one) reads as absent,
// a type's automaton as none (its elements then stop with an error), an automaton's states as
// states that match nothing, a table as empty.
//
// Reading is quick because most of the set stays in the image until it is asked for: the
// records of the eight arenas (types, declarations, groups) are read one by one on their first
// `get`, each type's content automaton (start configuration, then states) on the type's first
// lookup, each of a namespace's seven tables of global components on its first use, the
// documents' line tables when an error is first located, and the tables only the build reads
// (the component origins, the documents' component tables) when first used; the rest (the
// name table, the documents, the arenas' slots, the models' keys and substitution map) is read
// at once.
// So the image must outlive the set read from it: an image compiled into the program does.
// Made anew on reading: the compiled regular expressions of pattern facets (from their stored
// translations). Left to fill on first use as in a fresh set: the set's value caches and each
// state's successor closure. A set read back has the counted form of line tables: the same
// locations as the full form, without the documents' texts.
//
// Threads: writing only reads the set and the models (it reads every record of a set read
// from an image). Reading builds a new set on the calling thread; records, automata and tables
// read on demand may then be asked for from any thread (each is read once, under a once-flag). The result is a set like any other (see
// schema_set.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/image_frame.hpp"
#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/compiler/content_automaton.hpp"

namespace corvel {

struct SchemaImageError {
  enum class Kind : std::uint8_t {
    NotAnImage = 0,       // too short, or no image magic
    OtherFormat = 1,      // another format version or record layout
    OtherIdentity = 2,    // built from other artefacts
    Damaged = 3,          // a checksum, offset, count or value that does not fit
    NotSerialisable = 4,  // writing: the set holds what no image can carry
  };
  Kind kind = Kind::Damaged;
  std::string detail;
};

// "schema image refused: {detail}", or for writing "schema image not written: {detail}".
std::string to_string(const SchemaImageError& error);

// A set read from an image, with its models; the models refer to this set.
struct OpenedSchemaImage {
  std::unique_ptr<SchemaSet> set;
  PreparedContentModels models;
};

// The image of a built set and the models prepared for it (models.set must be &set), with the
// caller's identity (at most 4096 bytes). NotSerialisable when the models belong to another
// set or a record nests deeper than the reader allows.
base::Result<std::string, SchemaImageError> write_schema_image(const SchemaSet& set,
                                                               const PreparedContentModels& models,
                                                               std::string_view identity);

// Reads an image written with the same identity by a program of the same image format. The
// set reads records from `image` later on: the bytes must stay in place as long as it lives.
// The frame, the header's fields and every part's decoding are always checked against the
// bytes; with base::ImageCheck::checksums (bytes from outside the program) the image's checksum
// too, with ImageCheck::bounds (the program's own images, written by its build) not.
base::Result<OpenedSchemaImage, SchemaImageError> read_schema_image(
    std::string_view image, std::string_view identity,
    base::ImageCheck check = base::ImageCheck::checksums);

// The hash of the record layouts that an image of this program must have been written with.
std::uint64_t schema_image_format_hash();

}  // namespace corvel
