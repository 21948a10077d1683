/*
 * One template holds a handle and the rules for owning it; a traits struct per kind supplies the
 * handle type, the value that stands for no handle and the call that closes it. Moving goes
 * through release() and reset(), so the source is left empty and its destructor closes nothing.
 * Close is reached only for a value other than the kind's Invalid().
 */
#pragma once
// Owners of kernel handles, one type per kind. Non-copyable, movable; release() hands the handle
// over without closing it. A borrowed handle stays a plain HANDLE/HKEY.

#include <windows.h>

#include <utility>

#include "SystemDlls.h"

template <typename Traits>
class UniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle h) : handle_(h) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    Handle get() const { return handle_; }
    // Only the kind's own Invalid() counts as empty: a null stored in a FileHandle is valid here,
    // and so is INVALID_HANDLE_VALUE in a KernelHandle.
    bool valid() const { return handle_ != Traits::Invalid(); }
    explicit operator bool() const { return valid(); }

    Handle release() { return std::exchange(handle_, Traits::Invalid()); }
    void reset(Handle h = Traits::Invalid()) {
        // The new handle is stored before the old one is closed. Passing the handle already held
        // would close it and still keep it.
        Handle old = std::exchange(handle_, h);
        if (old != Traits::Invalid())
            Traits::Close(old);
    }

  private:
    Handle handle_ = Traits::Invalid();
};

// CreateFileW's handles report failure as INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::CloseHandle(h); }
};

// Handles that report failure as null: processes, threads, events, pipes from CreatePipe.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CloseHandle(h); }
};

// A search handle ends with FindClose, not CloseHandle, hence a kind apart from FileHandle.
struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::FindClose(h); }
};

struct RegKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::RegCloseKey(h); }
};

struct CngAlgorithmTraits {
    using Handle = BCRYPT_ALG_HANDLE;
    static Handle Invalid() { return nullptr; }
    // Closing goes through Bcrypt()'s table whichever BcryptDll made the handle, so that table
    // must have loaded too.
    static void Close(Handle h) { Bcrypt().CloseAlgorithmProvider(h, 0); }
};

struct CngHashTraits {
    using Handle = BCRYPT_HASH_HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { Bcrypt().DestroyHash(h); }
};

struct CngKeyTraits {
    using Handle = BCRYPT_KEY_HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { Bcrypt().DestroyKey(h); }
};

// Memory the security functions hand out.
struct LocalMemory {
    // Open to callers so that a system call can fill it through &p; LocalFree accepts null, so it
    // may stay unfilled.
    void* p = nullptr;
    LocalMemory() = default;
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    ~LocalMemory() { ::LocalFree(p); }
};

using FileHandle = UniqueHandle<FileHandleTraits>;
using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using RegKey = UniqueHandle<RegKeyTraits>;
using CngAlgorithm = UniqueHandle<CngAlgorithmTraits>;
using CngHash = UniqueHandle<CngHashTraits>;
using CngKey = UniqueHandle<CngKeyTraits>;
