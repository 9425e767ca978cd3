// The three XML Schema sets of the invoice check, built from the schema files compiled into
// the program, once per process and kind, on first use.
//
//   EmbeddedSchemaSlot::Access a = embedded_schema_slot(SchemaKind::UblInvoice).lock();
//   if (a.error) return *a.error;     // "Schema UBL 2.1 Invoice konnte nicht geladen werden: ..."
//   corvel::SchemaSet& set = *a.set;  // exclusive while `a` lives
//
// Building a set (reading every schema document, following include and import, assembling
// and checking all components) costs far more than validating one invoice, so each slot
// builds once and keeps the result, a set or the error text, for the life of the process. A
// failed build is never retried; the other kinds are unaffected. The build runs on the thread
// of the first access; concurrent first users wait for it. Each slot's mutex is held by a
// validation for its whole length, so validations against one set run one after the other.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/parser/schema_loader.hpp"

namespace fakturo {

enum class SchemaKind : std::uint8_t { UblInvoice = 0, UblCreditNote = 1, Cii = 2 };

// "UBL 2.1 Invoice", "UBL 2.1 CreditNote", "UN/CEFACT CII D16B".
std::string_view schema_kind_name(SchemaKind kind);
// "quor-xsd://" followed by the root document's path below the schema folder.
std::string schema_root_uri(SchemaKind kind);

// The built set, or the error text of a failed build.
using SchemaSetOrError = std::variant<std::unique_ptr<corvel::SchemaSet>, std::string>;

// The loader's document source over the embedded schema files: the file named by the URI's
// last segment (after the last "/" or "\"), whatever scheme and directories stand before it.
class Embedded : public corvel::SchemaDocumentResolver {
 public:
  std::string_view debug_name() const override { return "Embedded"; }
  // A fresh copy of the file's text, or Resolution "Schema nicht eingebettet: {uri}".
  base::Result<std::string, corvel::SchemaError> resolve_document(std::string_view uri) override;
  // Answers of the general resolver interface that nothing asks for.
  bool flag_value() const { return true; }
  std::size_t limit_value() const { return 1000; }
};

// Builds the set of a kind from the embedded files. On failure the text "Schema {name}
// konnte nicht geladen werden: {schema error}".
SchemaSetOrError build_embedded_schema_set(SchemaKind kind);

// The same build from another document source, with a root URI and display name of the
// caller's choice (tests give it documents of their own).
SchemaSetOrError build_schema_set_from(std::string_view display_name, std::string_view root_uri,
                                       std::unique_ptr<corvel::SchemaDocumentResolver> source);

class EmbeddedSchemaSlot {
 public:
  using Builder = std::function<SchemaSetOrError()>;
  explicit EmbeddedSchemaSlot(Builder build) : build_(std::move(build)) {}
  EmbeddedSchemaSlot(const EmbeddedSchemaSlot&) = delete;
  EmbeddedSchemaSlot& operator=(const EmbeddedSchemaSlot&) = delete;

  // The slot's value under its lock; exactly one of set and error is non-null.
  struct Access {
    std::unique_lock<std::mutex> lock;
    corvel::SchemaSet* set = nullptr;
    const std::string* error = nullptr;
  };
  // Builds on the first call (once; a failure is final), then locks and hands out the value.
  Access lock();

 private:
  Builder build_;
  std::once_flag once_;
  std::mutex mutex_;
  SchemaSetOrError value_;
};

// The process-wide slot of a kind.
EmbeddedSchemaSlot& embedded_schema_slot(SchemaKind kind);

}  // namespace fakturo
