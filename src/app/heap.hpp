// How the program's heaps take memory from the system.
#pragma once

namespace fakturo {

// Heaps grow in large steps, and the heap of every check thread is backed by huge pages where
// the system offers them. Called once at the start of main, before any thread starts.
void prepare_heaps();

}  // namespace fakturo
