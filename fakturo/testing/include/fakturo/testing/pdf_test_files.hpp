// Small PDF files written by the tests, as text wherever PDF allows it.
//
//   PdfFile f;
//   f.add("<< /Type /Catalog /Pages 2 0 R >>");     // object 1 is always the catalog
//   f.add("<< /Type /Pages /Kids [] /Count 0 >>");
//   std::string bytes = f.build();                   // classic cross-reference table
//   std::string packed = f.build_packed();           // object stream + xref stream (PNG predictor)
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fakturo::testing {

inline std::uint32_t adler32(std::string_view data) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

inline void append_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// zlib data that stores `data` in uncompressed deflate blocks.
inline std::string flate_stored(std::string_view data) {
  std::string out = "\x78\x01";
  size_t pos = 0;
  do {
    size_t n = std::min<size_t>(data.size() - pos, 65535);
    bool last = pos + n == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(data.substr(pos, n));
    pos += n;
  } while (pos < data.size());
  append_be32(out, adler32(data));
  return out;
}

// zlib data for `text` followed by `zeros` (at least 1) zero bytes: literals, then back
// references of 258 bytes, 13 bits each, so that a few kilobytes inflate to megabytes.
inline std::string flate_zeros(std::uint64_t zeros, std::string_view text = {}) {
  std::string out = "\x78\x01";
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](std::uint32_t v, int count) {  // least significant bit first
    acc |= v << bits;
    bits += count;
    while (bits >= 8) {
      out += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  };
  auto code = [&](std::uint32_t v, int count) {  // Huffman codes go most significant bit first
    for (int i = count - 1; i >= 0; --i) put((v >> i) & 1, 1);
  };
  auto literal = [&](unsigned char c) {
    if (c < 144) {
      code(0x30 + c, 8);
    } else {
      code(0x190 + (c - 144), 9);
    }
  };
  put(1, 1);  // last block
  put(1, 2);  // fixed Huffman codes
  for (unsigned char c : text) literal(c);
  literal(0);
  std::uint64_t rest = zeros - 1;
  auto match = [&] {
    code(0xC5, 8);  // length 258
    code(0, 5);     // distance 1
    rest -= 258;
  };
  // Eight matches are 13 bytes and leave the bit position as it was: write them once, then
  // repeat their bytes.
  if (rest >= 16 * 258) {
    size_t before = out.size();
    for (int i = 0; i < 8; ++i) match();
    const std::string period = out.substr(before);
    for (; rest >= 8 * 258; rest -= 8 * 258) out += period;
  }
  while (rest >= 258) match();
  for (; rest > 0; --rest) literal(0);
  code(0, 7);  // end of block
  if (bits > 0) put(0, 8 - bits);
  // Adler-32 of the text and the zeros.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : text) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  b = static_cast<std::uint32_t>((b + (zeros % 65521) * a) % 65521);
  append_be32(out, (b << 16) | a);
  return out;
}

inline std::string stream_object(std::string_view dict, std::string_view data) {
  std::string s = "<< ";
  s += dict;
  s += " /Length " + std::to_string(data.size()) + " >>\nstream\n";
  s += data;
  s += "\nendstream";
  return s;
}

struct PdfFile {
  std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::string> objects;  // object n is objects[n - 1]
  std::string trailer;               // entries besides /Size and /Root, e.g. "/Info 3 0 R"

  int add(std::string body) {
    objects.push_back(std::move(body));
    return static_cast<int>(objects.size());
  }

  static bool is_stream(const std::string& body) {
    return body.find("\nstream\n") != std::string::npos;
  }

  // Every object in the file body, a classic cross-reference table, object 1 as /Root.
  std::string build() const {
    std::string out = header;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
      std::string n = std::to_string(off);
      out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

  // Streams in the file body, every other object in one Flate object stream, and a Flate
  // cross-reference stream with the PNG "up" predictor.
  std::string build_packed() const {
    std::string out = header;
    std::vector<std::uint32_t> field2(objects.size() + 3, 0);  // offset or object stream index
    std::vector<int> type(objects.size() + 3, 0);
    std::string numbers, bodies;
    int packed = 0;
    const int objstm = static_cast<int>(objects.size()) + 1;
    const int xref_obj = objstm + 1;
    for (size_t i = 0; i < objects.size(); ++i) {
      if (is_stream(objects[i])) continue;
      numbers += std::to_string(i + 1) + " " + std::to_string(bodies.size()) + " ";
      bodies += objects[i] + "\n";
      type[i + 1] = 2;
      field2[i + 1] = static_cast<std::uint32_t>(packed++);
    }
    for (size_t i = 0; i < objects.size(); ++i) {
      if (!is_stream(objects[i])) continue;
      type[i + 1] = 1;
      field2[i + 1] = static_cast<std::uint32_t>(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    type[objstm] = 1;
    field2[objstm] = static_cast<std::uint32_t>(out.size());
    out += std::to_string(objstm) + " 0 obj\n" +
           stream_object("/Type /ObjStm /N " + std::to_string(packed) + " /First " +
                             std::to_string(numbers.size()) + " /Filter /FlateDecode",
                         flate_stored(numbers + bodies)) +
           "\nendobj\n";
    type[xref_obj] = 1;
    field2[xref_obj] = static_cast<std::uint32_t>(out.size());
    // Rows of /W [1 4 2]; in object streams the third field is the index, elsewhere 0.
    std::string rows;
    std::string prev(7, '\0');
    for (size_t n = 0; n < type.size(); ++n) {
      std::string row(7, '\0');
      row[0] = static_cast<char>(type[n]);
      std::uint32_t f2 = type[n] == 2 ? static_cast<std::uint32_t>(objstm) : field2[n];
      for (int b = 0; b < 4; ++b) row[1 + b] = static_cast<char>((f2 >> (24 - 8 * b)) & 0xFF);
      std::uint32_t f3 = type[n] == 2 ? field2[n] : (n == 0 ? 65535 : 0);
      row[5] = static_cast<char>((f3 >> 8) & 0xFF);
      row[6] = static_cast<char>(f3 & 0xFF);
      rows += '\x02';  // PNG "up": each byte minus the byte above it
      for (int b = 0; b < 7; ++b) rows += static_cast<char>(row[b] - prev[b]);
      prev = row;
    }
    out += std::to_string(xref_obj) + " 0 obj\n" +
           stream_object("/Type /XRef /Size " + std::to_string(type.size()) +
                             " /W [1 4 2] /Root 1 0 R " + trailer +
                             " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 >>",
                         flate_stored(rows)) +
           "\nendobj\nstartxref\n" + std::to_string(field2[xref_obj]) + "\n%%EOF\n";
    return out;
  }
};

}  // namespace fakturo::testing
