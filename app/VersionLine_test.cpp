#include "app/VersionLine.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionLine, BuildDateBlanksAreReducedToOne) {
    struct Row {
        const char* date;
        const char* line;
    };
    const Row rows[] = {
        {"Apr  6 2013", "Version: 1.0 (Apr 6 2013)\n\n"},
        {"Dec 16 2026", "Version: 1.0 (Dec 16 2026)\n\n"},
        {"a    b", "Version: 1.0 (a  b)\n\n"},  // left to right, no second look at what was put in
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.date);
        EXPECT_EQ(makeVersionLine("1.0", row.date), row.line);
    }
}

}  // namespace
