// Large buffers in huge pages.
//
//   std::string text;
//   text.reserve(n);
//   base::advise_huge_pages(text.data(), text.capacity());  // before the buffer is written
//
// A buffer of many megabytes (an input file, the text of its tree, a decoded attachment) in
// pages of 4 KiB takes a page fault and a memory-cgroup charge for each of them when it is
// first written, which costs more than the writing; in pages of 2 MiB it takes a handful. Only
// the whole huge pages inside the range are advised, and only for ranges of some megabytes: a
// small buffer shares its pages with others. Where the system has no transparent huge pages
// nothing changes. Thread-safe.
#pragma once

#include <cstddef>

namespace base {

void advise_huge_pages(void* data, std::size_t size);

// Reserves room for `count` elements in `v` and advises a new block of some megabytes for huge
// pages before its free room is written (resize() writes every element it makes).
template <class Vector>
void reserve_in_huge_pages(Vector& v, std::size_t count) {
  if (count <= v.capacity()) return;
  v.reserve(count);
  advise_huge_pages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

}  // namespace base
