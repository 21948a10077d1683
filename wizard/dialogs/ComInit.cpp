#include "ComInit.h"

#include <objbase.h>

// S_FALSE (already initialised on this thread) must be balanced as well.
ComInit::ComInit() : initialised_(SUCCEEDED(CoInitialize(nullptr))) {}

ComInit::~ComInit() {
    if (initialised_)
        CoUninitialize();
}

ComInit& ComInit::operator=(ComInit&& other) noexcept {
    if (this != &other) {
        if (initialised_)
            CoUninitialize();
        initialised_ = other.release();
    }
    return *this;
}
