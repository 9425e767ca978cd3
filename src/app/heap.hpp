// How the program's heaps take memory from the system.
#pragma once

namespace fakturo {

// Heaps grow in large steps. Called once at the start of main, before any thread starts.
void prepare_heaps();

// The heap of every thread that base::Thread starts from now on is backed by huge pages where
// the system offers them. Called by the check thread before it starts the schema check and the
// rule worker: its own heap holds a few hundred KiB, for which a huge page costs more to clear
// than the small pages' faults.
void use_huge_pages_for_new_threads();

}  // namespace fakturo
