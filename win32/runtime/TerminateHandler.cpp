// Linked into the shipping programs only. The C++ runtime's default terminate handler prints
// the demangled type of the escaping exception, which drags the whole name demangler (about
// 50 KiB) into every program. Our programs catch what they throw at their boundaries, so an
// escape is a bug that ends the process either way: end it without the printout.

#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
}  // namespace __gnu_cxx
