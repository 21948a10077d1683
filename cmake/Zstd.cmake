# libzstd behind two targets: zstd_decoder, all that the engine (and so Setup.exe) needs, and
# zstd_full, the decoder with compression, for the author's tool alone. Only .cpp files include
# zstd.h.
#
# Linux: Debian's libzstd-dev. The shipped dtool (ZSTD_STATIC) takes it statically, so that it
# needs no libzstd1; Debian's static library has no threads, so its encoder takes no workers.
# The test builds take the shared one, which has them.
# Windows: Debian's source package, which ./run unpacks into ZSTD_SOURCE_DIR, built here from its
# lib/ sources rather than through zstd's own CMake project: one build graph with the project's
# toolchain and flags (sections the linker can drop, build paths mapped away for identical
# rebuilds), and two libraries from one compile of the shared code, so that Setup.exe gets the
# decoder without compression or legacy formats.
if(NOT WIN32)
    option(ZSTD_STATIC "Link Debian's static libzstd (no multithreaded compression)" OFF)
    find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
    if(ZSTD_STATIC)
        find_library(ZSTD_LIBRARY NAMES libzstd.a REQUIRED NO_CACHE)
    else()
        find_library(ZSTD_LIBRARY NAMES zstd REQUIRED NO_CACHE)
    endif()
    add_library(zstd_decoder INTERFACE)
    target_include_directories(zstd_decoder SYSTEM INTERFACE ${ZSTD_INCLUDE_DIR})
    target_link_libraries(zstd_decoder INTERFACE ${ZSTD_LIBRARY})
    add_library(zstd_full INTERFACE)
    target_link_libraries(zstd_full INTERFACE zstd_decoder)
    return()
endif()

set(ZSTD_SOURCE_DIR "${CMAKE_BINARY_DIR}/../zstd/source" CACHE PATH
    "Debian's zstd source package, unpacked (./run fetches it)")
# Normalised, so that the path map below matches the paths the compiler is given.
cmake_path(ABSOLUTE_PATH ZSTD_SOURCE_DIR NORMALIZE OUTPUT_VARIABLE _zstd_source)
set(_zstd ${_zstd_source}/lib)
if(NOT EXISTS ${_zstd}/zstd.h OR NOT EXISTS ${_zstd}/decompress/zstd_decompress.c)
    message(FATAL_ERROR "zstd's sources are missing from ${ZSTD_SOURCE_DIR}: ./run build fetches them")
endif()

# Third-party code: its warnings are not ours to fix, and -Werror must not stop on them.
set(_zstd_options -w -ffile-prefix-map=${_zstd_source}=zstd)
set(_zstd_definitions ZSTD_LEGACY_SUPPORT=0 ZSTD_DISABLE_ASM XXH_NAMESPACE=ZSTD_ DEBUGLEVEL=0)

# The code the decoder needs; threading and the pool belong to compression alone.
add_library(zstd_decoder STATIC
    ${_zstd}/common/debug.c
    ${_zstd}/common/entropy_common.c
    ${_zstd}/common/error_private.c
    ${_zstd}/common/fse_decompress.c
    ${_zstd}/common/xxhash.c
    ${_zstd}/common/zstd_common.c
    ${_zstd}/decompress/huf_decompress.c
    ${_zstd}/decompress/zstd_ddict.c
    ${_zstd}/decompress/zstd_decompress.c
    ${_zstd}/decompress/zstd_decompress_block.c)
# Setup.exe's size budget: zstd's single-symbol Huffman decoder and short-offset sequence decoder
# alone (its smallest build's choice, without the no-inlining that costs a third of the speed),
# and no error texts, which nothing shows: 14 KiB less for a few per cent of speed at -Os.
target_compile_definitions(zstd_decoder PRIVATE ${_zstd_definitions} HUF_FORCE_DECOMPRESS_X1
                                                ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT
                                                ZSTD_STRIP_ERROR_STRINGS)
target_compile_options(zstd_decoder PRIVATE ${_zstd_options})
target_include_directories(zstd_decoder SYSTEM INTERFACE ${_zstd})

# Multithreaded compression uses zstd's own Win32 threads, so no pthread DLL comes in. Built for
# speed, as no size budget holds dtool.exe.
file(GLOB _zstd_compress ${_zstd}/compress/*.c)
add_library(zstd_full STATIC ${_zstd_compress} ${_zstd}/common/pool.c ${_zstd}/common/threading.c)
target_compile_definitions(zstd_full PRIVATE ${_zstd_definitions} ZSTD_MULTITHREAD)
target_compile_options(zstd_full PRIVATE ${_zstd_options} -O2)
target_link_libraries(zstd_full PUBLIC zstd_decoder)
