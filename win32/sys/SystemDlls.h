#pragma once
// The system DLLs that are not imported but loaded from System32 at first use. The loader
// resolves a program's imports before its entry point can restrict the DLL search, and
// neither of these is a known DLL, so an imported copy could be taken from beside the program.
// A table whose DLL could not be loaded is all null: callers treat that as the call failing.

#include <windows.h>

#include <bcrypt.h>
#include <oleacc.h>

// Each pointer has the type of the function it stands for, as the SDK declares it.
struct BcryptDll {
    decltype(&::BCryptOpenAlgorithmProvider) OpenAlgorithmProvider;
    decltype(&::BCryptCloseAlgorithmProvider) CloseAlgorithmProvider;
    decltype(&::BCryptGetProperty) GetProperty;
    decltype(&::BCryptCreateHash) CreateHash;
    decltype(&::BCryptHashData) HashData;
    decltype(&::BCryptFinishHash) FinishHash;
    decltype(&::BCryptDestroyHash) DestroyHash;
    decltype(&::BCryptImportKeyPair) ImportKeyPair;
    decltype(&::BCryptVerifySignature) VerifySignature;
    decltype(&::BCryptDestroyKey) DestroyKey;
};

struct OleaccDll {
    decltype(&::AccessibleObjectFromWindow) AccessibleObjectFromWindow;
    decltype(&::CreateStdAccessibleObject) CreateStdAccessibleObject;
    decltype(&::LresultFromObject) LresultFromObject;
};

const BcryptDll& Bcrypt();
const OleaccDll& Oleacc();
