#pragma once
// Code page 1251 (Windows Cyrillic) at the archive's edge; UTF-8 everywhere inside.

#include <optional>
#include <string>
#include <string_view>

// Every byte decodes (0x98, unassigned, becomes U+0098 as Windows does).
std::string Cp1251ToUtf8(std::string_view bytes);
// nullopt when a character has no 1251 byte or the UTF-8 is malformed.
std::optional<std::string> Utf8ToCp1251(std::string_view utf8);
// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(std::string_view text);
