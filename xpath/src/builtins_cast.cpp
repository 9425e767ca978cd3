// The constructor functions of the atomic types.
#include "builtins.hpp"

namespace xpath::detail::builtin {

void constructor(BuiltinCall& c) {
  Item v;
  if (!c.atomic_opt(0, v, "the argument of a constructor function")) return;
  c.push(cast(v, c.e.atomic, c.store()));
  c.check_text();
}

}  // namespace xpath::detail::builtin
