/*
 * Checks NormalizeLineBreaks against a table: a lone \r, a lone \n and a \r\n pair each become one
 * \r\n, so "a\n\rb" yields two breaks while "a\r\nb" stays as it is.
 */
#include <gtest/gtest.h>

#include "LineBreaks.h"

TEST(LineBreaks, EveryKindOfBreakBecomesCrLf) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"a\rb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {"a\r\rb", "a\r\n\r\nb"},
        {"a\n\rb", "a\r\n\r\nb"},
        {"end\r", "end\r\n"},
        {"\rstart", "\r\nstart"},
        {"Ошибка создания директории.\rУкажите другое имя.",
         "Ошибка создания директории.\r\nУкажите другое имя."},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeLineBreaks(c.in), c.out) << c.in;
}
