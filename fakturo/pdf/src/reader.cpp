#include "fakturo/pdf/reader.hpp"

#define POINTERHOLDER_TRANSITION 4
#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <stdexcept>

#include "fakturo/pdf/crypto.hpp"
#include "filters.hpp"
#include "limit_sink.hpp"
#include "object_count.hpp"
#include "object_streams.hpp"
#include "plain_object.hpp"

namespace fakturo::pdf {

namespace {

// qpdf keeps every warning until asked; a damaged file can raise one per object. Dropping
// them now and then keeps the memory bounded (they are never shown).
constexpr size_t kMaxKeptWarnings = 256;

void trim_warnings(QPDF* q) {
  if (q != nullptr && q->numWarnings() > kMaxKeptWarnings) (void)q->getWarnings();
}

void trim_warnings(const QPDFObjectHandle& h) {
  if (h.isInitialized()) trim_warnings(h.getOwningQPDF());
}

// The dictionary a key lookup reads: the object itself, or a stream's dictionary.
QPDFObjectHandle dictionary_of(QPDFObjectHandle h) {
  if (!h.isInitialized()) return {};
  if (h.isDictionary()) return h;
  if (h.isStream()) return h.getDict();
  return {};
}

std::string key_name(std::string_view key) {
  std::string k;
  k.reserve(key.size() + 1);
  k += '/';
  k += key;
  return k;
}

std::string describe(const QPDFExc& e) {
  std::string text = e.getMessageDetail();
  if (e.getFilePosition() > 0) text += " (Offset " + std::to_string(e.getFilePosition()) + ")";
  return text;
}

// Takes qpdf's warning texts and keeps only that there was one: whatever qpdf repairs (a
// rebuilt cross-reference table above all) it announces by a warning first.
class WarningMark final : public Pipeline {
 public:
  WarningMark() : Pipeline("warnings", nullptr) {}
  void write(unsigned char const*, size_t) override { raised_ = true; }
  void finish() override {}
  bool raised() const { return raised_; }

 private:
  bool raised_ = false;
};

std::shared_ptr<QPDFLogger> silent_logger(std::shared_ptr<WarningMark> warnings) {
  auto log = QPDFLogger::create();
  log->setInfo(log->discard());
  log->setWarn(std::move(warnings));
  log->setError(log->discard());
  return log;
}

// An entry of qpdf's cross-reference table as it stood after loading.
struct TableEntry {
  ObjectId id;
  std::uint64_t offset = kInStream;  // of an uncompressed object

  static constexpr std::uint64_t kInStream = UINT64_MAX;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Object

struct Object::Access {
  static_assert(sizeof(QPDFObjectHandle) <= sizeof(Object::handle_),
                "the handle storage of pdf::Object is too small for a QPDFObjectHandle");
  static_assert(alignof(QPDFObjectHandle) <= alignof(void*));

  static QPDFObjectHandle& handle(Object& o) {
    return *std::launder(reinterpret_cast<QPDFObjectHandle*>(o.handle_));
  }
  static const QPDFObjectHandle& handle(const Object& o) {
    return *std::launder(reinterpret_cast<const QPDFObjectHandle*>(o.handle_));
  }
  static Object make(const QPDFObjectHandle& h) {
    Object o;
    handle(o) = h;
    return o;
  }
};

using Access = Object::Access;

Object::Object() noexcept { new (handle_) QPDFObjectHandle(); }
Object::Object(const Object& other) noexcept {
  new (handle_) QPDFObjectHandle(Access::handle(other));
}
// QPDFObjectHandle has only copy operations (a shared_ptr copy): a move copies as well.
Object::Object(Object&& other) noexcept { new (handle_) QPDFObjectHandle(Access::handle(other)); }
Object& Object::operator=(const Object& other) noexcept {
  if (this != &other) Access::handle(*this) = Access::handle(other);
  return *this;
}
Object& Object::operator=(Object&& other) noexcept {
  Access::handle(*this) = Access::handle(other);
  return *this;
}
Object::~Object() { Access::handle(*this).~QPDFObjectHandle(); }

Type Object::type() const {
  const QPDFObjectHandle& h = Access::handle(*this);
  try {
    if (!h.isInitialized()) return Type::null;
    qpdf_object_type_e t = const_cast<QPDFObjectHandle&>(h).getTypeCode();
    trim_warnings(h);
    switch (t) {
      case ot_boolean:
        return Type::boolean;
      case ot_integer:
        return Type::integer;
      case ot_real:
        return Type::real;
      case ot_string:
        return Type::string;
      case ot_name:
        return Type::name;
      case ot_array:
        return Type::array;
      case ot_dictionary:
        return Type::dictionary;
      case ot_stream:
        return Type::stream;
      case ot_operator:
      case ot_inlineimage:
        return Type::other;
      default:
        return Type::null;
    }
  } catch (...) {
    return Type::null;
  }
}

bool Object::is_reference() const {
  const QPDFObjectHandle& h = Access::handle(*this);
  return h.isInitialized() && h.isIndirect();
}

ObjectId Object::id() const {
  if (!is_reference()) return {};
  QPDFObjGen og = Access::handle(*this).getObjGen();
  return {og.getObj(), og.getGen()};
}

Object Object::get(std::string_view key) const {
  Type t = type();
  if (t != Type::dictionary && t != Type::stream) return {};
  try {
    QPDFObjectHandle d = dictionary_of(Access::handle(*this));
    if (!d.isInitialized()) return {};
    return Access::make(d.getKey(key_name(key)));
  } catch (...) {
    return {};
  }
}

bool Object::has(std::string_view key) const { return !get(key).is_null(); }

std::vector<std::pair<std::string, Object>> Object::entries() const {
  std::vector<std::pair<std::string, Object>> out;
  Type t = type();
  if (t != Type::dictionary && t != Type::stream) return out;
  try {
    QPDFObjectHandle d = dictionary_of(Access::handle(*this));
    if (!d.isInitialized()) return out;
    for (auto& [key, value] : d.getDictAsMap()) {
      // A null written directly is the same as a missing key.
      if (!value.isIndirect() && value.isNull()) continue;
      out.emplace_back(key.substr(1), Access::make(value));
    }
  } catch (...) {
    out.clear();
  }
  return out;
}

Object Object::dictionary() const {
  Type t = type();
  if (t != Type::dictionary && t != Type::stream) return {};
  try {
    return Access::make(dictionary_of(Access::handle(*this)));
  } catch (...) {
    return {};
  }
}

std::size_t Object::size() const {
  if (type() != Type::array) return 0;
  try {
    int n = const_cast<QPDFObjectHandle&>(Access::handle(*this)).getArrayNItems();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  } catch (...) {
    return 0;
  }
}

Object Object::at(std::size_t index) const {
  if (index >= size()) return {};
  try {
    return Access::make(
        const_cast<QPDFObjectHandle&>(Access::handle(*this)).getArrayItem(static_cast<int>(index)));
  } catch (...) {
    return {};
  }
}

std::optional<std::string> Object::name() const {
  if (type() != Type::name) return std::nullopt;
  try {
    std::string n = const_cast<QPDFObjectHandle&>(Access::handle(*this)).getName();
    if (!n.empty() && n.front() == '/') n.erase(0, 1);
    return n;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> Object::string() const {
  if (type() != Type::string) return std::nullopt;
  try {
    return const_cast<QPDFObjectHandle&>(Access::handle(*this)).getStringValue();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<long long> Object::integer() const {
  if (type() != Type::integer) return std::nullopt;
  try {
    return const_cast<QPDFObjectHandle&>(Access::handle(*this)).getIntValue();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<bool> Object::boolean() const {
  if (type() != Type::boolean) return std::nullopt;
  try {
    return const_cast<QPDFObjectHandle&>(Access::handle(*this)).getBoolValue();
  } catch (...) {
    return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------------
// Document

struct Document::Impl {
  QPDF qpdf;
  std::string_view bytes;
  bool encrypted = false;
  bool pages_done = false;
  std::vector<Object> pages;
  std::shared_ptr<WarningMark> warnings = std::make_shared<WarningMark>();
  // qpdf hands its table out only as a copy: taken once, kept in this form. It stays qpdf's
  // table until qpdf warns (a rebuild); then the table is asked again.
  std::vector<TableEntry> table;
  bool plain_reads = false;  // whether plain_object may read bytes: unencrypted, header at 0
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

base::Result<Document, std::string> Document::load(std::string_view bytes, LoadProblem* problem) {
  LoadProblem ignored = LoadProblem::other;
  LoadProblem& kind = problem != nullptr ? *problem : ignored;
  kind = LoadProblem::other;
  try {
    register_stream_filters();
    use_openssl_crypto();
    reset_decode_budget();
    // Refused before qpdf builds its table: it would hold an entry for every object declared.
    ObjectCounts counts = count_objects(bytes);
    if (counts.declared > kMaxObjects || counts.keywords > kMaxObjects) {
      kind = LoadProblem::limit;
      return base::Err(std::string(kTooManyObjects));
    }
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    // Warnings pass to the mark, which keeps nothing of them.
    impl->qpdf.setLogger(silent_logger(impl->warnings));
    impl->qpdf.setSuppressWarnings(false);
    try {
      impl->qpdf.processMemoryFile("PDF", bytes.data(), bytes.size());
    } catch (const QPDFExc& e) {
      if (e.getErrorCode() == qpdf_e_password) kind = LoadProblem::password;
      if (e.getErrorCode() == qpdf_e_damaged_pdf) kind = LoadProblem::damaged;
      return base::Err(describe(e));
    } catch (const std::exception& e) {
      return base::Err(std::string(e.what()));
    }
    // What the scan above could not see (a table qpdf rebuilt or read differently) is refused
    // here, before any object is materialised.
    const std::map<QPDFObjGen, QPDFXRefEntry> table = impl->qpdf.getXRefTable();
    if (table.size() > kMaxObjects) {
      kind = LoadProblem::limit;
      return base::Err(std::string(kTooManyObjects));
    }
    impl->table.reserve(table.size());
    for (const auto& [og, entry] : table) {
      TableEntry e{{og.getObj(), og.getGen()}};
      if (entry.getType() == 1 && entry.getOffset() >= 0) {
        e.offset = static_cast<std::uint64_t>(entry.getOffset());
      }
      impl->table.push_back(e);
    }
    // qpdf decrypts transparently and leaves /Encrypt in the trailer; both are read here once.
    impl->encrypted = impl->qpdf.isEncrypted() || impl->qpdf.getTrailer().hasKey("/Encrypt");
    impl->plain_reads = !impl->encrypted && header_at_start(bytes);
    null_overlapping_object_streams(impl->qpdf, table);
    trim_warnings(&impl->qpdf);
    return Document(std::move(impl));
  } catch (const std::bad_alloc&) {
    return base::Err(std::string("out of memory"));
  } catch (...) {
    return base::Err(std::string("unknown error"));
  }
}

std::string Document::version() const {
  try {
    return impl_->qpdf.getPDFVersion();
  } catch (...) {
    return {};
  }
}

bool Document::encrypted() const { return impl_->encrypted; }

Object Document::trailer() const {
  try {
    return Access::make(impl_->qpdf.getTrailer());
  } catch (...) {
    return {};
  }
}

base::Result<Object, std::string> Document::catalog() const {
  try {
    QPDFObjectHandle root = impl_->qpdf.getRoot();
    trim_warnings(&impl_->qpdf);
    if (!root.isDictionary()) return base::Err(std::string("/Root is not a dictionary"));
    return Access::make(root);
  } catch (const QPDFExc& e) {
    return base::Err(describe(e));
  } catch (const std::exception& e) {
    return base::Err(std::string(e.what()));
  } catch (...) {
    return base::Err(std::string("unknown error"));
  }
}

// Depth first, kids in array order; an explicit stack of kid arrays instead of recursion, and
// each indirect node at most once, so neither deep nor cyclic trees cost more than their
// objects. /Type decides between node and page; without it a dictionary with /Kids is a node.
const std::vector<Object>& Document::pages() const {
  Impl& m = *impl_;
  if (m.pages_done) return m.pages;
  m.pages_done = true;
  auto cat = catalog();
  if (!cat) return m.pages;
  struct Frame {
    Object kids;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  std::set<ObjectId> seen;
  size_t steps = 0;
  auto visit = [&](Object node, bool root) {
    if (++steps % 4096 == 0) trim_warnings(&m.qpdf);
    if (node.is_reference() && !seen.insert(node.id()).second) return;
    if (!node.is_dictionary()) return;
    std::optional<std::string> type = node.get("Type").name();
    Object kids = node.get("Kids");
    if (type == "Pages" || (type != "Page" && (root || kids.is_array()))) {
      // A /Kids array is read once: direct nodes in a shared array could name it again.
      if (kids.is_reference() && !seen.insert(kids.id()).second) return;
      stack.push_back({std::move(kids)});
    } else {
      m.pages.push_back(std::move(node));
    }
  };
  visit(cat->get("Pages"), true);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.kids.size()) {
      stack.pop_back();
      continue;
    }
    Object kid = top.kids.at(top.next++);
    visit(std::move(kid), false);
  }
  trim_warnings(&m.qpdf);
  return m.pages;
}

std::vector<ObjectId> Document::object_ids() const {
  std::vector<ObjectId> ids;
  if (!impl_->warnings->raised()) {
    ids.reserve(impl_->table.size());
    for (const TableEntry& e : impl_->table) ids.push_back(e.id);
    return ids;
  }
  try {
    for (const auto& [og, entry] : impl_->qpdf.getXRefTable()) {
      ids.push_back({og.getObj(), og.getGen()});
    }
  } catch (...) {
    ids.clear();
  }
  return ids;
}

std::optional<PlainObject> Document::plain_object(ObjectId id) const {
  const Impl& m = *impl_;
  if (!m.plain_reads || m.warnings->raised()) return std::nullopt;
  auto at = std::lower_bound(m.table.begin(), m.table.end(), id,
                             [](const TableEntry& e, ObjectId i) { return e.id < i; });
  if (at == m.table.end() || at->id != id || at->offset == TableEntry::kInStream) {
    return std::nullopt;
  }
  return scan_plain_object(m.bytes, at->offset, id);
}

Object Document::object(ObjectId id) const {
  try {
    Object o = Access::make(impl_->qpdf.getObject(id.number, id.generation));
    trim_warnings(&impl_->qpdf);
    return o;
  } catch (...) {
    return {};
  }
}

namespace {

// Runs qpdf's stream pipeline into `sink`; returns whether qpdf reports success and whether
// it applied the filters.
struct PipeOutcome {
  bool ok = false;
  bool filtered = false;
};

PipeOutcome run_pipe(QPDF& q, const Object& stream, LimitSink& sink,
                     qpdf_stream_decode_level_e level) {
  PipeOutcome out;
  try {
    QPDFObjectHandle h = Access::handle(stream);
    out.ok = h.pipeStreamData(&sink, &out.filtered, 0, level, true, false);
  } catch (...) {
    out.ok = false;
  }
  trim_warnings(&q);
  return out;
}

}  // namespace

base::Result<std::string, DecodeError> Document::decoded(const Object& stream, std::size_t limit,
                                                         std::uint64_t* produced) const {
  if (produced != nullptr) *produced = 0;
  if (!stream.is_stream()) return base::Err(DecodeError::failed);
  LimitSink sink(LimitSink::Mode::whole, limit);
  PipeOutcome r = run_pipe(impl_->qpdf, stream, sink, qpdf_dl_generalized);
  if (produced != nullptr) *produced = sink.length();
  if (sink.exceeded()) return base::Err(DecodeError::limit_exceeded);
  // Without `filtered` qpdf has handed back the stored bytes: a filter it does not decode.
  if (!r.ok || !r.filtered) return base::Err(DecodeError::failed);
  return sink.take();
}

std::optional<std::string> Document::raw_prefix(const Object& stream, std::size_t limit) const {
  if (!stream.is_stream()) return std::nullopt;
  LimitSink sink(LimitSink::Mode::prefix, limit);
  PipeOutcome r = run_pipe(impl_->qpdf, stream, sink, qpdf_dl_none);
  if (!r.ok && !sink.exceeded()) return std::nullopt;
  return sink.take();
}

std::optional<std::uint64_t> Document::raw_length(const Object& stream) const {
  if (!stream.is_stream()) return std::nullopt;
  LimitSink sink(LimitSink::Mode::count, 0);
  PipeOutcome r = run_pipe(impl_->qpdf, stream, sink, qpdf_dl_none);
  if (!r.ok) return std::nullopt;
  return sink.length();
}

}  // namespace fakturo::pdf
