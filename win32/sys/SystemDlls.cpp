#include "SystemDlls.h"

#include <string>

namespace {

HMODULE LoadFromSystem32(const wchar_t* name) {
    if (HMODULE module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return module;
    // Vista and 7 without KB2533623 refuse the flag: name the file by its full path instead,
    // its own dependencies searched from System32 first.
    if (::GetLastError() != ERROR_INVALID_PARAMETER)
        return nullptr;
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    const std::wstring path = std::wstring(folder, n) + L'\\' + name;
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Fills every pointer or none, so a half-resolved table is never used.
class Resolver {
  public:
    explicit Resolver(const wchar_t* dll) : module_(LoadFromSystem32(dll)) {}
    template <typename Fn>
    void operator()(Fn& slot, const char* name) {
        slot = module_
                   ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)))
                   : nullptr;
        complete_ = complete_ && slot;
    }
    bool complete() const { return complete_; }

  private:
    // Never freed: handles and COM objects it made may live until the process ends.
    HMODULE module_;
    bool complete_ = true;
};

BcryptDll LoadBcrypt() {
    BcryptDll d{};
    Resolver resolve(L"bcrypt.dll");
    resolve(d.OpenAlgorithmProvider, "BCryptOpenAlgorithmProvider");
    resolve(d.CloseAlgorithmProvider, "BCryptCloseAlgorithmProvider");
    resolve(d.GetProperty, "BCryptGetProperty");
    resolve(d.CreateHash, "BCryptCreateHash");
    resolve(d.HashData, "BCryptHashData");
    resolve(d.FinishHash, "BCryptFinishHash");
    resolve(d.DestroyHash, "BCryptDestroyHash");
    resolve(d.ImportKeyPair, "BCryptImportKeyPair");
    resolve(d.VerifySignature, "BCryptVerifySignature");
    resolve(d.DestroyKey, "BCryptDestroyKey");
    return resolve.complete() ? d : BcryptDll{};
}

OleaccDll LoadOleacc() {
    OleaccDll d{};
    Resolver resolve(L"oleacc.dll");
    resolve(d.AccessibleObjectFromWindow, "AccessibleObjectFromWindow");
    resolve(d.CreateStdAccessibleObject, "CreateStdAccessibleObject");
    resolve(d.LresultFromObject, "LresultFromObject");
    return resolve.complete() ? d : OleaccDll{};
}

}  // namespace

const BcryptDll& Bcrypt() {
    static const BcryptDll dll = LoadBcrypt();
    return dll;
}

const OleaccDll& Oleacc() {
    static const OleaccDll dll = LoadOleacc();
    return dll;
}
