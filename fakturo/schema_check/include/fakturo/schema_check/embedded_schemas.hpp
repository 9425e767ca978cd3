// The three XML Schema sets of the invoice check, opened once per process and kind, on first
// use, from the images that the build made of them and compiled into the program.
//
//   EmbeddedSchemaSlot::Access a = embedded_schema_slot(SchemaKind::ubl_invoice).lock();
//   if (a.error) return *a.error;     // "Schema UBL 2.1 Invoice konnte nicht geladen werden: ..."
//   corvel::SchemaSet& set = *a.set;  // exclusive while `a` lives
//   const corvel::PreparedContentModels& models = *a.models;  // prepared for `set`
//
// Opening reads the image's frame and tables and leaves the rest (types, declarations,
// automata) in the image until first asked for, far below a millisecond, where building the
// set and preparing its content models took tens. Each image carries the hash of the schema
// files it was made from (embedded_schema_files_hash); an image of other files, a damaged or
// truncated one does not open and the slot holds the same kind of error text as a set that
// does not build. Each slot opens once and keeps the result, a set or the error text, for the
// life of the process. A failure is never retried; the other kinds are unaffected. The opening
// runs on the thread of the first access; concurrent first users wait for it. Each slot's mutex
// is held by a validation for its whole length, so validations against one set run one after
// the other.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "base/image_frame.hpp"
#include "base/once.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/compiler/content_automaton.hpp"
#include "corvel/image/schema_image.hpp"
#include "fakturo/schema_check/schema_build.hpp"

namespace fakturo {

// A set and the content models prepared for it (models.set == set.get()).
struct PreparedSchemaSet {
  std::unique_ptr<corvel::SchemaSet> set;
  corvel::PreparedContentModels models;
};
using PreparedSchemaSetOrError = std::variant<PreparedSchemaSet, std::string>;

// A built set with its content models prepared; a failed build keeps its text.
PreparedSchemaSetOrError prepare_schema_set(SchemaSetOrError built);

// The set and models read from an image made with `identity`; when the image does not open,
// schema_load_failure(display_name, reason). The image must outlive the set. The compiled-in
// images are read without the checksum over their parts (base::ImageCheck::bounds).
PreparedSchemaSetOrError open_schema_image(std::string_view display_name, std::string_view image,
                                           std::string_view identity,
                                           base::ImageCheck check = base::ImageCheck::checksums);

// The image of a kind as the build compiled it into the program (read-only, lives as long as
// the process).
std::string_view embedded_schema_image(SchemaKind kind);

// open_schema_image of the kind's compiled-in image with the embedded schema files' hash.
PreparedSchemaSetOrError open_embedded_schema_set(SchemaKind kind);

class EmbeddedSchemaSlot {
 public:
  using Opener = std::function<PreparedSchemaSetOrError()>;
  explicit EmbeddedSchemaSlot(Opener open) : open_(std::move(open)) {}
  EmbeddedSchemaSlot(const EmbeddedSchemaSlot&) = delete;
  EmbeddedSchemaSlot& operator=(const EmbeddedSchemaSlot&) = delete;

  // The slot's value under its lock; either set and models or error is non-null.
  struct Access {
    std::unique_lock<std::mutex> lock;
    corvel::SchemaSet* set = nullptr;
    const corvel::PreparedContentModels* models = nullptr;
    const std::string* error = nullptr;
  };
  // Opens on the first call (once; a failure is final), then locks and hands out the value.
  Access lock();

 private:
  Opener open_;
  base::OnceFlag once_;
  std::mutex mutex_;
  PreparedSchemaSetOrError value_;
};

// The process-wide slot of a kind.
EmbeddedSchemaSlot& embedded_schema_slot(SchemaKind kind);

}  // namespace fakturo
