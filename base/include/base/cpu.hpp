// What the processor offers the byte loops that have a vector form.
//
// glibc has asked the processor once, at start, for its own string functions; these read its
// answer. libgcc's __builtin_cpu_supports would ask again (cpuid, which a virtual machine traps)
// from a constructor of its own.
#pragma once

namespace base {

// Usable: the processor has it and the system saves its registers.
bool cpu_has_avx2() noexcept;
bool cpu_has_ssse3() noexcept;

}  // namespace base
