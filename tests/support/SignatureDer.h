#pragma once
#include <string>

#include "ArchiveSignature.h"

// openssl and CNG tools give ECDSA signatures as DER; the archive stores r || s.
archive::RawSignature RawFromDer(const std::string& der);
