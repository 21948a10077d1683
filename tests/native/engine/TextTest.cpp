/*
 * Checks conversion between code page 1251 and UTF-8 in both directions, and the text lines that
 * host_trace builds for calls and results. Both parts compare returned strings only, so the tests
 * need no setup and no order.
 */
#include <gtest/gtest.h>

#include "HostTrace.h"
#include "Text1251.h"

namespace {

// The samples pin down single characters; the round trip over 256 bytes then shows that no two
// bytes decode to the same text. Byte 0x98 has to become U+0098 for that to hold.
TEST(Cp1251, DecodesEveryByteAndEncodesItBack) {
    const struct {
        unsigned char byte;
        const char* utf8;
    } samples[] = {
        {0x41, "A"}, {0x80, "Ђ"}, {0x88, "€"}, {0x98, "\xC2\x98"}, {0xA0, "\xC2\xA0"},
        {0xA8, "Ё"}, {0xB8, "ё"}, {0xB9, "№"}, {0xA5, "Ґ"},        {0xB4, "ґ"},
        {0xAF, "Ї"}, {0xBF, "ї"}, {0xB2, "І"}, {0xC0, "А"},        {0xDF, "Я"},
        {0xE0, "а"}, {0xFF, "я"}, {0x96, "–"}, {0x85, "…"},        {0x99, "™"},
    };
    for (const auto& s : samples) {
        const std::string byte(1, static_cast<char>(s.byte));
        EXPECT_EQ(Cp1251ToUtf8(byte), s.utf8) << int(s.byte);
    }
    std::string all;
    // The counter is an int because an unsigned char would wrap to 0 after 255 and never end the
    // loop.
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
    EXPECT_EQ(Cp1251ToUtf8("\xCA\xE2\xE5\xED\xEB\xE0\xF0"), "Квенлар");
}

// One bad character refuses the whole text, so "ok" before a cut sequence is not returned in part.
TEST(Cp1251, RefusesWhatHasNoByte) {
    const char* cases[] = {
        "ä",                 // Latin letter outside the code page
        "日本",              // no Cyrillic code page byte
        "\xF0\x9F\x98\x80",  // beyond the basic plane
        "\xC0\x80",          // overlong zero
        "\xE0\x80\xAF",      // overlong slash
        "\xED\xA0\x80",      // surrogate
        "\x80",              // lone continuation byte
        "\xD0",              // cut sequence
        "ok\xD0",            // cut at the end
        "\xF8\x88\x80\x80\x80",
    };
    for (const char* c : cases) {
        EXPECT_EQ(Utf8ToCp1251(c), std::nullopt) << c;
    }
    // Empty text is valid and gives an empty string, which differs from the nullopt of a refusal.
    EXPECT_EQ(Utf8ToCp1251(""), "");
}

// Fields are separated by tabs and a call without arguments is just its name. Control characters
// inside a field become visible symbols: byte 0x0A turns into U+240A, and 0x7F into U+2421.
TEST(HostTrace, Lines) {
    const struct {
        std::string line;
        const char* expected;
    } cases[] = {
        {host_trace::SetGaugeMax(-5), "SetGaugeMax\t-5"},
        {host_trace::SetGaugeVisible(true), "SetGaugeVisible\t1"},
        {host_trace::SetGaugeVisible(false), "SetGaugeVisible\t0"},
        {host_trace::SetFileCaption("Файл: a.txt..."), "SetFileCaption\tФайл: a.txt..."},
        {host_trace::SetGaugePosition(2147483647), "SetGaugePosition\t2147483647"},
        {host_trace::ProcessEvents(), "ProcessEvents"},
        {host_trace::AskUser(kAbortRetryIgnore, "Ошибка записи файла: \"C:\\x\".", 4),
         "AskUser\t112\tОшибка записи файла: \"C:\\x\".\t4"},
        {host_trace::ShowWarning("w"), "ShowWarning\tw"},
        {host_trace::ShowError("Ошибка", "text"), "ShowError\tОшибка\ttext"},
        {host_trace::Result(true), "Result\ttrue"},
        {host_trace::Result(false), "Result\tfalse"},
        // A stored name cannot split a line or add a field.
        {host_trace::SetFileCaption("a\nResult\ttrue\r"), "SetFileCaption\ta␊Result␉true␍"},
        {host_trace::ShowError("c\x01", "\x7F"), "ShowError\tc␁\t␡"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.line, c.expected);
    }
}

}  // namespace
