// Built with SSE2 in the 32-bit build (engine/CMakeLists.txt); used only where the CPU has it.
#if defined(__i386__)
#include "Xxh3Kernel.inc"

const archive::detail::HashKernel archive::detail::kSse2Kernel = {Create, Update, Digest, Destroy};
#endif
