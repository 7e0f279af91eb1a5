/*
 * Checks hf_DataToPrintable for each flag combination and byte class, its independence of the
 * locale, and hf_StrToByteVector.
 */
#include "foundation/HfDataText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(HfDataToPrintable, Table) {
    struct Row {
        const char* name;
        std::string input;
        unsigned flags;
        std::string expected;
    };
    const Row rows[] = {
        {"line ends kept", "a\r\nb", 0, "a\r\nb"},
        {"line ends escaped", "a\r\nb", 1, "a\\r\\nb"},
        {"escaped with real LF", "a\r\nb", 3, "a\\r\\n\nb"},
        {"bit 1 alone has no effect", "a\r\nb", 2, "a\r\nb"},
        {"tab nul and high byte", std::string("\t\0\xE9", 3), 0, "..."},
        {"del and control bytes", "\x7F\x01\x1F ~", 0, "... ~"},
        {"empty", "", 3, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hf_DataToPrintable(row.input.data(), static_cast<unsigned>(row.input.size()), row.flags), row.expected);
    }
}

TEST(HfDataToPrintable, HighBytesStayUnprintableWhateverTheLocale) {
    const char* szOld = std::setlocale(LC_CTYPE, nullptr);
    // Copied because setlocale may overwrite the returned string on later calls; the test restores
    // it at the end.
    const std::string saved = szOld ? szOld : "C";
    // Either locale may be missing, in which case setlocale fails and leaves the setting as it
    // was; the expected text is the same in every case.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_CTYPE, "en_US.ISO-8859-1");
    EXPECT_EQ(hf_DataToPrintable("\xE9\xA0\xFF", 3, 0), "...");
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(HfStrToByteVector, Table) {
    EXPECT_TRUE(hf_StrToByteVector("").empty());
    EXPECT_EQ(hf_StrToByteVector("GET \xE9"), (std::vector<char>{'G', 'E', 'T', ' ', '\xE9'}));
}

}  // namespace
