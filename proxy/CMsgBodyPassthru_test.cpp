/*
 * Tests the content-rewriting stage at three levels: loading the item tree from cfg.json, running
 * item lists directly through runItems, and the whole data-ready slot on parsed response heads.
 * Items are built from JSON text with parseItems, so each table row states its items as a config
 * would. Every table test loops over its rows under SCOPED_TRACE, so a failure names its row, and
 * captures standard output wherever the stage logs. The loadConfig tests change the process's
 * working directory, because the stage reads ./cfg.json from there whatever file name it is given.
 */
#include "proxy/CMsgBodyPassthru.h"

#include "json/CParser.h"
#include "proxy/CSrchReplPsthr.h"
#include "proxy/ItemLoading.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Both helpers copy byte for byte, so embedded NULs survive the round trip between strings and
// vectors.
std::vector<char> bytes(const std::string& str) { return std::vector<char>(str.begin(), str.end()); }
std::string text(const std::vector<char>& vec) { return std::string(vec.begin(), vec.end()); }

// Runs the test inside a fresh directory, where loadConfig looks for "./cfg.json".
class LoadConfigTest : public testing::Test {
  protected:
    // The old directory is saved before the switch and restored in the destructor, so later tests
    // run where they started even when this one fails.
    LoadConfigTest() : oldDir(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
    ~LoadConfigTest() override { std::filesystem::current_path(oldDir); }

    void writeConfig(const std::string& strText) { dir.write("cfg.json", strText); }

    testsupport::TempDir dir;
    std::filesystem::path oldDir;
};

// Each row starts with an item already loaded, so an empty item list afterwards shows that
// loadConfig clears before it parses and not only on success.
TEST_F(LoadConfigTest, FailuresGiveTheirTextsAndLeaveNoItems) {
    struct Row {
        const char* name;
        const char* config;  // null: no file
        const char* error;
    };
    // In the context check, the ten bytes from the error are "2\r\n\t3 4 5 ": the CR and LF come
    // out escaped and the tab as a dot. A missing or empty file gives an empty message and an
    // empty context.
    const Row rows[] = {
        {"missing file", nullptr, "Error while parsing config: '' ()."},
        {"empty file", "", "Error while parsing config: '' ()."},
        // The reader takes only an object or an array as the root, so a string root fails the parse.
        {"root a string", "\"items\"",
         "Error while parsing config: 'Failed parsing root object.' (\"items\")."},
        {"no items", "{main: {port: 8080}}", "Items object ('items') not found."},
        {"array root has no items member", "[{items: []}]", "Items object ('items') not found."},
        {"parse error shows the text at the error", "{items: [\r\n  {a: 1} {b: 2}]}",
         "Error while parsing config: 'Invalid token while looking for next property.' ({b: 2}]})."},
        {"error context is made printable and at most 10 bytes", "{items: [1 2\r\n\t3 4 5 6 7]}",
         "Error while parsing config: 'Invalid token while looking for next property.' (2\\r\\n.3 4 5 )."},
        {"last token opens a list", "{items: [", "Error while parsing config: 'Unexpected End of file' ([)."},
        {"ends inside a list", "{items: [1,", "Error while parsing config: 'Unexpected End of file' ()."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing the file first keeps a row with a null config from seeing the previous row's
        // file.
        std::filesystem::remove("cfg.json");
        if (row.config) writeConfig(row.config);
        CMsgBodyPassthru stage;
        stage.vecItems.push_back(std::make_unique<CSrchReplPsthr>("old", "item"));
        std::string strError;
        testing::internal::CaptureStdout();
        // The name passed is ignored; only ./cfg.json in the current directory is read.
        EXPECT_FALSE(stage.loadConfig("ignored.json", &strError));
        // Failures report only through strError and print nothing.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(strError, row.error);
        EXPECT_TRUE(stage.vecItems.empty());
    }
}

TEST_F(LoadConfigTest, LoadsAndReloads) {
    // The third item's empty szSearch is left out with a warning whose index counts from 1, so two
    // items remain and the condition keeps its single child.
    writeConfig(R"({
        // comments and trailing commas are fine
        items: [
            {szSearch: "a", szReplace: "b"},
            {eType: "ET_Condition", szSearch: "x", items: [{szSearch: "c", szReplace: "d"},]},
            {szSearch: ""},
        ],
    })");
    CMsgBodyPassthru stage;
    std::string strError;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(stage.loadConfig("cfg.json", &strError));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: empty search pattern specified (szSearch), item:3.\n");
    ASSERT_EQ(stage.vecItems.size(), 2u);
    EXPECT_EQ(stage.vecItems[1]->vecChildren.size(), 1u);

    // An "items" member that is not an array still loads successfully and yields no items; only a
    // missing member fails.
    writeConfig(R"({items: "none"})");
    EXPECT_TRUE(stage.loadConfig("cfg.json", &strError));
    EXPECT_TRUE(stage.vecItems.empty());

    writeConfig(R"({items: [{szSearch: "a", szReplace: "b"}]})");
    EXPECT_TRUE(stage.loadConfig("cfg.json", &strError));
    EXPECT_EQ(stage.vecItems.size(), 1u);
    // A failed load after a successful one also leaves no items, since the old ones are dropped
    // before the parse.
    writeConfig("{items: [");
    EXPECT_FALSE(stage.loadConfig("cfg.json", &strError));
    EXPECT_TRUE(stage.vecItems.empty());
}

// parseItems is given the root array itself here, not an object holding an "items" member.
CMsgBodyPassthru::ItemList itemsFrom(const std::string& strJson) {
    json::CValue<char> root;
    json::CParser<char> parser(0xFFFFFFFFu);
    EXPECT_TRUE(parser.parse(json::STextRange(strJson.data(), static_cast<unsigned>(strJson.size())), root));
    CMsgBodyPassthru::ItemList items;
    parseItems(root, &items);
    return items;
}

// An empty outBody or outHead means the output vector must stay untouched, which runItems
// guarantees when nothing changed. Traced: "ab" becomes "bb" under a→b and then "cc" under b→c. In
// the nested case the outer condition finds "a" in "ax", its first child makes "bx", and the inner
// condition tests its list's given text "ax", finds no "b" and skips.
TEST(RunItems, AppliesItemsInOrderWithTheirRules) {
    struct Row {
        const char* name;
        const char* items;  // a JSON array of items
        std::string body;
        std::string head;
        std::string url;
        std::string outBody;  // empty: untouched
        std::string outHead;  // empty: untouched
    };
    // Rewrites around a parent: "x-x" becomes "y-y"; the condition still finds x in the given
    // text, so its children turn "y-y" into "zz-zz" and then "ww-ww", and the last item gives
    // "vv-vv". Three rewrites: "abc" becomes "bbbc", then "cccc", then "dddd".
    const Row rows[] = {
        {"no items", "[]", "abc", "H", "u", "", ""},
        {"B works on A's result", R"([{szSearch: "a", szReplace: "b"}, {szSearch: "b", szReplace: "c"}])",
         "ab", "H", "u", "cc", ""},
        {"condition tests the text its list was given",
         R"([{szSearch: "word", szReplace: "gone"},
             {eType: "ET_Condition", szSearch: "word", items: [{szSearch: "gone", szReplace: "seen"}]}])",
         "a word", "H", "u", "a seen", ""},
        {"condition whose word is missing skips its children",
         R"([{eType: "ET_Condition", szSearch: "missing", items: [{szSearch: "a", szReplace: "z"}]}])", "abc",
         "H", "u", "", ""},
        {"children of a condition see the current body",
         R"([{szSearch: "a", szReplace: "b"},
             {eType: "ET_Condition", szSearch: "c", items: [{szSearch: "b", szReplace: "d"}]}])",
         "ac", "H", "u", "dc", ""},
        {"nested condition sees the text as its parent's children started",
         R"([{eType: "ET_Condition", szSearch: "a", items: [
               {szSearch: "a", szReplace: "b"},
               {eType: "ET_Condition", szSearch: "b", items: [{szSearch: "x", szReplace: "y"}]}]}])",
         "ax", "H", "u", "bx", ""},
        {"url condition runs its children and leaves the url",
         R"([{eType: "ET_Condition", szSearch: "example", szSearchIn: "ESF_OriginalURL",
              items: [{szSearch: "a", szReplace: "b"}]}])",
         "a", "H", "http://example/", "b", ""},
        {"url condition without a match",
         R"([{eType: "ET_Condition", szSearch: "other", szSearchIn: "ESF_OriginalURL",
              items: [{szSearch: "a", szReplace: "b"}]}])",
         "a", "H", "http://example/", "", ""},
        {"headers only", R"([{szSearch: "H", szReplace: "J", szSearchIn: "ESF_Headers"}])", "H", "H", "u", "",
         "J"},
        {"headers and body", R"([{szSearch: "H", szReplace: "J", szSearchIn: "esf_headers,esf_content"}])",
         "xH", "H", "u", "xJ", "J"},
        {"applies nowhere, nor its children",
         R"([{szSearch: "a", szReplace: "b", szSearchIn: "none", items: [{szSearch: "c", szReplace: "d"}]}])",
         "ac", "H", "u", "", ""},
        {"item that does not compile is left out with its children",
         R"([{szSearch: "/a/q", szReplace: "b", items: [{szSearch: "a", szReplace: "c"}]}])", "a", "H", "u",
         "", ""},
        {"empty result leaves the body", R"([{szSearch: "abc", szReplace: ""}])", "abc", "H", "u", "", ""},
        {"three rewrites in a row", R"([{szSearch: "a", szReplace: "bb"}, {szSearch: "b", szReplace: "c"},
             {szSearch: "c", szReplace: "d"}])",
         "abc", "H", "u", "dddd", ""},
        {"rewrites around a parent whose children rewrite", R"([{szSearch: "x", szReplace: "y"},
             {eType: "ET_Condition", szSearch: "x", items: [{szSearch: "y", szReplace: "zz"}, {szSearch: "z", szReplace: "w"}]},
             {szSearch: "w", szReplace: "v"}])",
         "x-x", "H", "u", "vv-vv", ""},
        {"children rewrite after their parent", R"([{szSearch: "a", szReplace: "b", items: [
               {szSearch: "b", szReplace: "c"}]}, {szSearch: "c", szReplace: "d"}])",
         "a", "H", "u", "d", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CMsgBodyPassthru::ItemList items = itemsFrom(row.items);
        const std::vector<char> body = bytes(row.body);
        const std::vector<char> head = bytes(row.head);
        const std::vector<char> url = bytes(row.url);
        std::vector<char> outBody;
        std::vector<char> outHead;
        CHttpProtoParser parser(0);
        // The aggregate leaves bBodyFixed at its default of false, so content items may rewrite
        // the body.
        SItemsCtx ctx{&parser, &body, &head, &outBody, &outHead, &url};
        CMsgBodyPassthru::runItems(&ctx, &items);
        EXPECT_EQ(text(outBody), row.outBody);
        EXPECT_EQ(text(outHead), row.outHead);
        // The given texts are read-only inputs, so the body and URL must come back unchanged
        // whatever the items did.
        EXPECT_EQ(text(body), row.body);
        EXPECT_EQ(text(url), row.url);
    }
}

CHttpProtoParser responseHead(const std::string& strHead) {
    CHttpProtoParser head(0);
    unsigned uConsumed = 0;
    std::string strError;
    // A head that does not finish parsing would make the slot's head rebuild meaningless, so
    // completeness is checked here.
    EXPECT_TRUE(head.parse(strHead.data(), static_cast<unsigned>(strHead.size()), &uConsumed, &strError));
    EXPECT_TRUE(head.bHeadersDone);
    return head;
}

// The type test is case-insensitive and accepts parameters after the type, as the TEXT/HTML row
// shows. A response with no Content-Type gets an empty type and the INFO line. A rewritten head
// containing a byte above 0x7F in a header name fails to parse and is dropped, yet the body
// rewrite in the same row is still installed.
TEST(CMsgBodyPassthru, RewritesTextResponses) {
    struct Row {
        const char* name;
        const char* items;
        std::string head;
        std::string body;
        std::string newHead;
        std::string newBody;
        std::string printed;
    };
    const std::string kUrl = "http://host/p";
    const Row rows[] = {
        {"TEXT/HTML with a charset is rewritten", R"([{szSearch: "cat", szReplace: "dog"}])",
         "HTTP/1.1 200 OK\r\nContent-Type: TEXT/HTML; charset=utf-8\r\n\r\n", "a cat",
         "HTTP/1.1 200 OK\r\nContent-Type: TEXT/HTML; charset=utf-8\r\n\r\n", "a dog", ""},
        {"application/json is not rewritten", R"([{szSearch: "cat", szReplace: "dog"}])",
         "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n\r\n", "a cat",
         "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n\r\n", "a cat",
         "INFO: content cannot be processed, not text, type: [application/json], orig-rq: [http://host/p], "
         "num-bytes:5.\n"},
        {"no Content-Type is not rewritten", R"([{szSearch: "cat", szReplace: "dog"}])",
         "HTTP/1.1 200 OK\r\nServer: s\r\n\r\n", "cats", "HTTP/1.1 200 OK\r\nServer: s\r\n\r\n", "cats",
         "INFO: content cannot be processed, not text, type: [], orig-rq: [http://host/p], num-bytes:4.\n"},
        {"empty item list", "[]", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "cat",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "cat", ""},
        {"empty result leaves the body", R"([{szSearch: "/.+/", szReplace: ""}])",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "cat",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "cat", ""},
        {"body with a NUL is rewritten whole", R"([{szSearch: "b", szReplace: "X"}])",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", std::string("ab\0ab", 5),
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", std::string("aX\0aX", 5), ""},
        {"head rewritten",
         R"([{szSearch: "Server: old", szReplace: "Server: new", szSearchIn: "ESF_Headers"}])",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nServer: old\r\n\r\n", "body",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nServer: new\r\n\r\n", "body", ""},
        {"head with a byte above 0x7F in a value is installed",
         R"([{szSearch: "old", szReplace: "n\u00e9w", szSearchIn: "ESF_Headers|ESF_Content"}])",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nServer: old\r\n\r\n", "old body",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nServer: n\xc3\xa9w\r\n\r\n", "n\xc3\xa9w body", ""},
        {"head with a byte above 0x7F in a name is rejected, the body change stays",
         R"([{szSearch: "old", szReplace: "\u00e9ld", szSearchIn: "ESF_Headers|ESF_Content"}])",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-old: 1\r\n\r\n", "old body",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-old: 1\r\n\r\n", "\xc3\xa9ld body",
         "ERROR: Headers were badly formated, not replacing, orig-rq: [http://host/p].\n"},
        {"head without its final blank line is rejected", R"([{szSearch: "/\\r\\n\\r\\n$/", szReplace: "\r\n",
           szSearchIn: "ESF_Headers"}])",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "b",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "b",
         "ERROR: Headers were badly formated, not replacing, orig-rq: [http://host/p].\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMsgBodyPassthru stage;
        stage.vecItems = itemsFrom(row.items);
        CHttpProtoParser head = responseHead(row.head);
        std::vector<char> body = bytes(row.body);
        bool bReady = false;
        testing::internal::CaptureStdout();
        // The ready flag must be set on every path, the early return for non-text types included.
        stage.onSrvDataReady(SPxTaskSrvDataReady{7, &body, &bReady, &head, kUrl});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
        EXPECT_TRUE(bReady);
        EXPECT_EQ(text(body), row.newBody);
        // After each row the head must still be complete with status 200, whether or not a
        // rewritten head was installed.
        EXPECT_EQ(head.buildHeaderText(false), row.newHead);
        EXPECT_TRUE(head.bHeadersDone);
        EXPECT_EQ(head.getStatusCode(), 200);
    }
}

// A 206 carries the bytes of the resource that its Content-Range names, and a body under a transfer
// coding is in its coded form: such a body passes unchanged, also under a condition, while items on the
// head still apply, those nested under a condition on the body included.
TEST(CMsgBodyPassthru, PartialOrCodedBodyStaysWhileHeadItemsApply) {
    // The condition's body test still runs on a fixed body, so its header child can apply even
    // when its body child may not.
    const char* const szItems = R"([
        {szSearch: "cat", szReplace: "kitten", szSearchIn: "ESF_Content|ESF_Headers"},
        {eType: "ET_Condition", szSearch: "dog", items: [
            {szSearch: "a dog", szReplace: "a wolf"},
            {szSearch: "X-Seen: no", szReplace: "X-Seen: dog", szSearchIn: "ESF_Headers"}]}])";
    struct Row {
        const char* name;
        std::string strHead;  // the status line and the fields before those the items rewrite
        std::string newBody;
    };
    const std::string strText = "Content-Type: text/plain\r\n";
    // The third row keeps a neutral field where the others have Content-Range or
    // Transfer-Encoding, so all rows share the same item-rewritten fields. There the body goes "a
    // cat and a dog", then "a kitten and a dog", and the condition, which finds "dog" in the given
    // body, turns it into "a kitten and a wolf".
    const Row rows[] = {
        {"206: the body as it came",
         "HTTP/1.1 206 Partial Content\r\n" + strText + "Content-Range: bytes 0-14/99\r\n",
         "a cat and a dog"},
        {"a transfer coding left: the body as it came",
         "HTTP/1.1 200 OK\r\n" + strText + "Transfer-Encoding: gzip\r\n", "a cat and a dog"},
        {"the chunks taken off: rewritten", "HTTP/1.1 200 OK\r\n" + strText + "HdrX: dummy\r\n",
         "a kitten and a wolf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMsgBodyPassthru stage;
        stage.vecItems = itemsFrom(szItems);
        CHttpProtoParser head = responseHead(row.strHead + "X-Pet: cat\r\nX-Seen: no\r\n\r\n");
        std::vector<char> body = bytes("a cat and a dog");
        bool bReady = false;
        stage.onSrvDataReady(SPxTaskSrvDataReady{7, &body, &bReady, &head, "http://host/p"});
        EXPECT_TRUE(bReady);
        EXPECT_EQ(text(body), row.newBody);
        // Every row expects the same rewritten fields, so the head items apply whether or not the
        // body was left as it came.
        EXPECT_EQ(head.buildHeaderText(false), row.strHead + "X-Pet: kitten\r\nX-Seen: dog\r\n\r\n");
    }
}

TEST(CMsgBodyPassthru, ActivityCheckLeavesTheTaskIdle) {
    CMsgBodyPassthru stage;
    bool bBusy = false;
    // The stage never reports work in progress, so the busy flag the test set to false must stay
    // false.
    stage.onActivityCheck(SPxTaskActivityCheck{3, &bBusy});
    stage.tick();
    EXPECT_FALSE(bBusy);
}

}  // namespace
