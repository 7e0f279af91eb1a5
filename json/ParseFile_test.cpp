/*
 * Tests of parseFile against real files in a fresh temporary directory: files it must refuse
 * without touching its outputs, paths that are not regular files, a text that uses the parser's
 * lenient syntax, a text cut at a NUL, and an error record that keeps the file's text alive. SetUp
 * gives each test its own directory and TearDown removes it. write stores a file there byte for
 * byte and returns its path.
 */
#include "json/ParseFile.h"

#include "platform/FileTestHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using Value = json::CValue<char>;

class ParseFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random suffix keeps concurrent runs from sharing a directory.
        dir = fs::temp_directory_path() / ("vorn_json_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const char* szName, const std::string& strContent) {
        const fs::path path = dir / szName;
        // Binary mode, so the bytes, NULs included, reach the file unchanged.
        std::ofstream(path, std::ios::binary) << strContent;
        return path.string();
    }

    fs::path dir;
};

// An empty file, a missing one and a directory all fail before parsing, so the outputs keep their
// sentinel values (77, "untouched") and root stays null.
TEST_F(ParseFileTest, UnreadableFilesTouchNoOutput) {
    const std::string strEmpty = write("empty.json", "");
    const std::string strMissing = (dir / "missing.json").string();
    const std::string strDirectory = dir.string();
    for (const std::string* pPath : {&strEmpty, &strMissing, &strDirectory}) {
        SCOPED_TRACE(*pPath);
        Value root("Rootv");
        std::string strError = "untouched";
        json::SParseError error;
        error.iCode = 77;
        EXPECT_FALSE(json::parseFile(pPath->c_str(), root, &strError, &error));
        EXPECT_EQ(strError, "untouched");
        EXPECT_EQ(error.iCode, 77);
        EXPECT_EQ(error.pszPos, nullptr);
        EXPECT_EQ(root.uKind, json::JT_Null);
    }
}

TEST_F(ParseFileTest, OnlyRegularFilesAreRead) {
    const std::string strFifo = (dir / "fifo.json").string();
    ASSERT_TRUE(platform_test::MakeFifo(strFifo.c_str()));
    const std::string strLink = (dir / "link.json").string();
    fs::create_symlink(strFifo, strLink);
    // The symlink must be refused as well as the FIFO it names, and the two devices as well.
    for (const std::string& strPath : {strFifo, strLink, std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(strPath);
        std::string strError = "untouched";
        json::SParseError error;
        error.iCode = 77;
        // The call runs on another thread, so a parseFile that blocks on the FIFO shows up as a
        // timeout after 20 seconds and does not hang the test.
        auto done = std::async(std::launch::async, [&] {
            Value root("Rootv");
            return json::parseFile(strPath.c_str(), root, &strError, &error);
        });
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
            // Opening the FIFO waits for a writer: be one, so that the call (and the test) can end.
            std::ofstream writer(strFifo);
            ADD_FAILURE() << "parseFile waited on a file that is not a regular file";
        }
        EXPECT_FALSE(done.get());
        EXPECT_EQ(strError, "untouched");
        EXPECT_EQ(error.iCode, 77);
    }
}

// The text has a comment, unquoted and single-quoted names, a raw tab inside a string and trailing
// commas. It parses with every option set, and the trailing comma adds no third item.
TEST_F(ParseFileTest, ParsesWithEveryOption) {
    const std::string strPath =
        write("cfg.json", "// comment\n{ main: { uPort: 8080, 'sz': \"a\tb\" }, items: [1, 2,], }\n");
    Value root("Rootv");
    json::SParseError error;
    ASSERT_TRUE(json::parseFile(strPath.c_str(), root, nullptr, &error));
    EXPECT_EQ(error.iCode, 0);
    EXPECT_EQ(root["main"].getMember("uPort", "75").asString(), "8080");
    EXPECT_EQ(root["main"]["sz"].asString(), "a\tb");
    EXPECT_EQ(root["items"].vecChildren.size(), 2u);
}

TEST_F(ParseFileTest, TextEndsAtTheFirstNulByte) {
    // The length 28 keeps the NUL and the garbage after it in the file; only the 8 characters
    // before the NUL are parsed.
    const std::string strPath = write("nul.json", std::string("{\"a\": 1}\0 trailing garbage {", 28));
    Value root;
    ASSERT_TRUE(json::parseFile(strPath.c_str(), root, nullptr, nullptr));
    EXPECT_EQ(root["a"].iiValue, 1);
}

// The third line has no colon between "x" and 1, so the piece at fault starts at "1" and is one
// character long. The record is copied out of the call's scope and still reads that text through
// spText.
TEST_F(ParseFileTest, ErrorPositionStaysReadableWithTheRecord) {
    const std::string strPath = write("bad.json", "{\n  \"uPort\": 80,\n  \"x\" 1\n}\n");
    json::SParseError kept;
    std::string strError;
    {
        Value root;
        json::SParseError error;
        ASSERT_FALSE(json::parseFile(strPath.c_str(), root, &strError, &error));
        kept = error;  // the copy shares the text
    }
    EXPECT_EQ(strError, "No clon after property name.");
    EXPECT_EQ(kept.strMessage, strError);
    EXPECT_EQ(kept.iCode, 4);
    ASSERT_NE(kept.pszPos, nullptr);
    ASSERT_NE(kept.spText, nullptr);
    EXPECT_GE(kept.pszPos, kept.spText->data());
    EXPECT_EQ(std::string(kept.pszPos, 4), "1\n}\n");
    EXPECT_EQ(kept.iRemaining, 1);
}

// Only the error text is asked for, and the message still arrives; the input ends right after the
// comma.
TEST_F(ParseFileTest, ErrorTextAloneNeedsNoRecord) {
    const std::string strPath = write("bad.json", "[1,");
    Value root;
    std::string strError;
    EXPECT_FALSE(json::parseFile(strPath.c_str(), root, &strError, nullptr));
    EXPECT_EQ(strError, "Unexpected End of file");
}

}  // namespace
