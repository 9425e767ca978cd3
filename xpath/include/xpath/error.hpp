// Error: a static or dynamic XPath error as a value.
//
//   auto q = xpath::Query::compile("1 +", context);
//   if (!q) std::puts(q.error().render().c_str());   // "err:XPST0003 [3,3]: ..."
//
// The code is the XPath error code without namespace ("XPTY0004", "FORG0001"); the span counts
// Unicode characters of the expression text, from 0, end exclusive.
#pragma once

#include <cstdint>
#include <string>

namespace xpath {

struct Error {
  std::string code;
  std::string message;  // one line, English
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool is_static = false;  // raised while compiling

  // "err:CODE [start,end]: message"
  std::string render() const;
};

}  // namespace xpath
