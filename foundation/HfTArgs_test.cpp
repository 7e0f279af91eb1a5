/*
 * Tests for HfTArgs, which replaces the placeholders %1, %2 and so on in a format text. Each arg()
 * call fills the next number in turn. The result is kept in strText and the next number in
 * uNextArg. The cases pin down edge behaviour: a placeholder that is the prefix of a longer one,
 * repeated and missing placeholders, null and numeric arguments, and argument texts that are never
 * searched again.
 */
#include "foundation/HfTArgs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using hef::HfTArgs;

TEST(HfTArgs, FillsPlaceholdersInOrder) {
    HfTArgs msg("Str val: %1, Str val2: %2, iVal: %3, u64: %4, s64: %5, float: %6");
    msg.arg("abc");
    msg.arg("def");
    msg.arg(int64_t{-301}).arg(std::to_string(5111222333ULL).c_str());
    msg.arg(std::to_string(4445).c_str());
    msg.arg(hf_FloatToStr(1.1f).c_str());
    EXPECT_EQ(msg.strText,
              "Str val: abc, Str val2: def, iVal: -301, u64: 5111222333, s64: 4445, float: 1.100000");
    // Six calls filled %1 to %6, so the counter now names the seventh placeholder.
    EXPECT_EQ(msg.uNextArg, 7u);
}

TEST(HfTArgs, Cases) {
    struct Row {
        const char* name;
        const char* format;
        std::string text;
    };
    // The fold expression calls arg once per argument, left to right, so argument k fills %k.
    auto fill = [](const char* szFormat, auto... args) {
        HfTArgs msg(szFormat);
        (msg.arg(args), ...);
        return msg.strText;
    };
    const Row rows[] = {
        {"port line", "Proxy port number is: %1, %2", fill("Proxy port number is: %1, %2", uint64_t{75}, "")},
        {"%1 hits the start of %10", "%1 %10", fill("%1 %10", "x")},
        {"every occurrence", "%1-%1", fill("%1-%1", "a")},
        {"missing argument stays", "%1 %2", fill("%1 %2", "a")},
        {"unused argument", "%2", fill("%2", "a", "b")},
        {"null text removes", "[%1]", fill("[%1]", static_cast<const char*>(nullptr))},
        {"no escape", "%%1 %x", fill("%%1 %x", "a")},
        {"most negative", "%1", fill("%1", INT64_MIN)},
        {"largest unsigned", "%1", fill("%1", UINT64_MAX)},
        {"plain int and unsigned", "%1 %2", fill("%1 %2", -7, 7u)},
        {"ten placeholders", "%1%2%3%4%5%6%7%8%9%10",
         fill("%1%2%3%4%5%6%7%8%9%10", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j")},
    };
    // Indexed like rows. In "ten placeholders" the first call also replaces the "%1" inside "%10",
    // leaving "a0", so "j" finds no %10 left and the text is "abcdefghia0".
    const char* expected[] = {
        "Proxy port number is: 75, ",
        "x x0",
        "a-a",
        "a %2",
        "b",
        "[]",
        "%a %x",
        "-9223372036854775808",
        "18446744073709551615",
        "-7 7",
        "abcdefghia0",
    };
    static_assert(std::size(rows) == std::size(expected));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].text, expected[i]) << rows[i].format;
    }
}

// Argument texts are never searched by later arguments.
TEST(HfTArgs, ArgumentTextIsNotSearchedAgain) {
    HfTArgs earlier("%1 %2");
    earlier.arg("%2");
    earlier.arg("y");
    EXPECT_EQ(earlier.strText, "%2 y");

    // A URL with percent escapes is logged as it is, and cannot make the line grow.
    HfTArgs url("GET %1 from client %2, task %3");
    url.arg("http://host/a%20b%2F%3%1");
    url.arg(uint64_t{12}).arg(uint64_t{4});
    EXPECT_EQ(url.strText, "GET http://host/a%20b%2F%3%1 from client 12, task 4");

    HfTArgs self("%1%2");
    for (int i = 0; i < 2; ++i) {
        // The second call replaces only the format's own %2, not the copies the first call
        // inserted, so the text is just the two arguments side by side.
        self.arg("%1%2%1%2");
    }
    EXPECT_EQ(self.strText, "%1%2%1%2%1%2%1%2");
}

}  // namespace
