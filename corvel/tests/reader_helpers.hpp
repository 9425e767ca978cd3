// Helpers of the reader tests: read a whole document, return its events or its first error.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "corvel/xml/xml_reader.hpp"

namespace corvel::testing {

enum class Modes { Both, Schema, Instance };

struct Event {
  XmlEvent kind;
  std::uint64_t start;
  std::uint64_t end;
  std::string bytes;
};

// The events up to the end of input, or the display text of the first error.
struct ReadResult {
  std::vector<Event> events;
  std::optional<std::string> error;
  std::optional<XmlError> xml_error;
};

inline ReadResult read_all(std::string_view doc, ReaderMode mode, const ParseLimits& limits = {}) {
  ReadResult out;
  XmlReader reader(doc, limits, mode);
  while (true) {
    auto ev = reader.read();
    if (!ev) {
      out.error = to_string(ev.error());
      out.xml_error = ev.error();
      return out;
    }
    out.events.push_back({ev->kind, ev->start, ev->end, std::string(ev->bytes)});
    if (ev->kind == XmlEvent::EndOfInput) return out;
  }
}

inline std::vector<ReaderMode> modes_of(Modes m) {
  switch (m) {
    case Modes::Schema:
      return {ReaderMode::SchemaDocument};
    case Modes::Instance:
      return {ReaderMode::InstanceDocument};
    case Modes::Both:
      break;
  }
  return {ReaderMode::SchemaDocument, ReaderMode::InstanceDocument};
}

inline const char* mode_name(ReaderMode m) {
  return m == ReaderMode::SchemaDocument ? "schema" : "instance";
}

inline std::string read_text_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace corvel::testing
