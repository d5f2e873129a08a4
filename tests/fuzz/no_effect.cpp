// The effect's entry, for clang builds of the command-line fuzzer, which parse
// and never run. The effect itself builds with GCC only: its sine table is folded
// by GCC's compile-time __builtin_sin, which clang does not evaluate.
#include <cstdlib>

#include "control/effect.hpp"

void run_effect() { std::abort(); }
