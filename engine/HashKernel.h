#pragma once
// The XXH3-128 hash behind Hash128, built more than once with different code generation: the
// 32-bit build runs on any x86, and SSE2, which nearly all of them have, makes the hash about
// eight times faster there; AVX2 makes it about four times faster again on either build, which
// keeps the archive's check cheap beside the copy. ArchiveIntegrity.cpp picks the kernel once,
// by what the CPU has.

#include <cstddef>

namespace archive::detail {

struct HashKernel {
    void* (*create)();  // a fresh state, or nullptr when there is no memory for one
    void (*update)(void* state, const void* data, size_t size);
    void (*digest)(const void* state, unsigned char canonical[16]);
    void (*destroy)(void* state);
};

extern const HashKernel kPortableKernel;  // the target's baseline instructions
#if defined(__i386__)
extern const HashKernel kSse2Kernel;
#endif
#if defined(__i386__) || defined(__x86_64__)
extern const HashKernel kAvx2Kernel;
#endif

}  // namespace archive::detail
