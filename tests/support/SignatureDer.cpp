/*
 * Turns a DER signature into two fixed 32-byte halves.
 */
#include "SignatureDer.h"

#include <algorithm>

archive::RawSignature RawFromDer(const std::string& der) {
    archive::RawSignature raw{};
    size_t at = 2;  // past the SEQUENCE header
    for (int half = 0; half < 2; ++half) {
        const size_t size = static_cast<unsigned char>(der.at(at + 1));
        std::string value = der.substr(at + 2, size);
        // Drops DER's leading zeros; the copy then aligns right, so 31 bytes start at offset 1 of
        // their half.
        value.erase(0, value.find_first_not_of('\0'));
        std::copy(value.begin(), value.end(), raw.begin() + half * 32 + (32 - value.size()));
        at += 2 + size;
    }
    return raw;
}
