// Built with AVX2 on x86 (engine/CMakeLists.txt); used only where the CPU and the system have it.
#if defined(__i386__) || defined(__x86_64__)
#include "Xxh3Kernel.inc"

const archive::detail::HashKernel archive::detail::kAvx2Kernel = {Create, Update, Digest, Destroy};
#endif
