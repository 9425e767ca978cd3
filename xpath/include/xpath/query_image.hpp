// Compiled queries written out as bytes and read back without compiling them again.
//
// clang-format off
//   xpath::QueryImageWriter writer;                  // at build time
//   writer.add(*xpath::Query::compile(text, context));
//   std::string bytes = writer.finish();
//
//   auto image = xpath::QueryImage::open(bytes);     // in the program: checks the frame
//   if (!image) return image.error();                // the image is damaged
//   xpath::QueryLoader loader(*image, names);        // the image's names interned into `names`
//   if (auto i = image->find(text)) auto query = loader.load(*i);
// clang-format on
//
// A loaded query is the query that was compiled, names and all: it answers exactly as the
// compiled one, with its names interned into the loader's table (so the table may be the one a
// document was parsed into). The image keeps the names of all its queries in one list, which a
// loader interns once; loading a query then only maps its name numbers. Literal patterns are
// compiled when their query loads, each distinct pattern once per loader.
//
// Damage is found, never read past: open() checks the frame and the name list, and load()
// checks the bytes of its query before it reads them (an Error with code FOER0000 otherwise).
//
// Thread safety: a QueryImage is immutable. A QueryLoader interns into its table and belongs,
// with that table, to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "xpath/error.hpp"
#include "xpath/name_table.hpp"
#include "xpath/xpath.hpp"

namespace xpath {

namespace detail {
class Regex;
}  // namespace detail

class QueryImageWriter {
 public:
  QueryImageWriter();
  ~QueryImageWriter();
  // Adds a compiled query and returns its number in the image (the number it had when the same
  // text was added before); an error for a query with a value no image can hold.
  base::Result<std::size_t, std::string> add(const Query& query);
  // The image of the queries added so far.
  std::string finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class QueryImage {
 public:
  // Checks the bytes: the frame, their version and the checksum of the name list and of the
  // query table. The bytes are not copied and must outlive the image and its loaders.
  static base::Result<QueryImage, std::string> open(std::string_view bytes);

  std::size_t size() const { return queries_.size(); }
  std::string_view text(std::size_t i) const { return queries_[i].text; }
  // The number of the query compiled from exactly this text, or none.
  std::optional<std::size_t> find(std::string_view text) const;

 private:
  friend class QueryLoader;
  struct Entry {
    std::string_view text;
    std::string_view body;   // the compiled form
    std::uint64_t checksum;  // of the body
  };
  std::vector<std::pair<std::string, std::string>> names_;  // (uri, local)
  std::vector<Entry> queries_;
  std::unordered_map<std::uint64_t, std::size_t> by_hash_;  // of the texts
};

class QueryLoader {
 public:
  // Interns every name of the image into `names`.
  QueryLoader(const QueryImage& image, std::shared_ptr<NameTable> names);
  ~QueryLoader();
  QueryLoader(const QueryLoader&) = delete;  // owns the prepared patterns
  QueryLoader& operator=(const QueryLoader&) = delete;

  // The query of number i (below image.size()), or FOER0000 when its bytes are damaged.
  base::Result<Query, Error> load(std::size_t i);

 private:
  struct Reader;
  // The compiled pattern of a literal, made once per loader.
  std::shared_ptr<const detail::Regex> pattern(std::string_view text);
  const std::pair<std::string, std::string>& image_name(std::size_t i) const {
    return image_.names_[i];
  }

  const QueryImage& image_;
  std::shared_ptr<NameTable> names_;
  std::vector<std::uint32_t> name_ids_, uri_ids_, local_ids_;  // per name of the image
  std::unordered_map<std::string, std::shared_ptr<const detail::Regex>> patterns_;
};

}  // namespace xpath
