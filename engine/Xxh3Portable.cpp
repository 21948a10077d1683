/*
 * Compiles the shared kernel source with no architecture guard around it.
 */
#include "Xxh3Kernel.inc"

const archive::detail::HashKernel archive::detail::kPortableKernel = {Create, Update, Digest,
                                                                      Destroy};
