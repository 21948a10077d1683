#pragma once
// The gauge counts in 32-bit signed numbers. A run whose files add up past that counts them
// shifted right by one amount for the whole run, so that the gauge still goes from 0 to full.

#include <cstdint>

// The least shift that brings `total` within INT32_MAX.
constexpr int GaugeShift(uint64_t total) {
    int shift = 0;
    while ((total >> shift) > uint64_t{INT32_MAX}) ++shift;
    return shift;
}

// `bytes` as the gauge shows them. Without a shift the low 32 bits, so that a counter that
// shared blocks carry past 2 GiB wraps like the 32-bit integer it is.
constexpr int32_t GaugeBytes(uint64_t bytes, int shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes >> shift));
}
