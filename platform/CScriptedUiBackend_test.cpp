/*
 * Tests that the script parser accepts or refuses a script as a whole, and that wait steps hold
 * back the box answer behind them.
 */
#include "platform/CScriptedUiBackend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row gives a script and the step expected back as bad, or null when the script must be
// accepted. The "unknown word" row checks that its valid rclick is discarded too.
TEST(ScriptedUserScript, BadStepsAreRefusedWhole) {
    struct Row {
        const char* name;
        const char* pszScript;
        const char* pszBad;  // null: accepted
    };
    const Row rows[] = {
        {"all kinds", " rclick ; menu:Exit ;box:ok;wait:3;lclick;mclick;menu:;box:cancel;box:yes;box:no;", nullptr},
        {"empty", "", nullptr},
        {"unknown word", "rclick;dance", "dance"},
        {"bad answer", "box:maybe", "box:maybe"},
        {"count not a number", "wait:3x", "wait:3x"},
        {"negative count", "wait:-1", "wait:-1"},
        {"no count", "wait:", "wait:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CScriptedUiBackend ui;
        std::string strBad;
        EXPECT_EQ(ui.appendScript(row.pszScript, &strBad), row.pszBad == nullptr);
        if (row.pszBad) {
            EXPECT_EQ(strBad, row.pszBad);
            EXPECT_FALSE(ui.stepsLeft()) << "nothing of a bad script is kept";
        }
    }
}

// The box asked before any delivery finds the wait step at the front, so it gets IDCANCEL and
// takes no step. wait:2 needs two deliveries to count down and a third to be dropped, and only
// then is box:ok at the front.
TEST(ScriptedUser, WaitLetsDeliveriesPassBeforeTheClick) {
    CScriptedUiBackend ui;
    ASSERT_TRUE(ui.appendScript("wait:2;box:ok", nullptr));
    EXPECT_EQ(ui.messageBox("t", "c", 1), IDCANCEL) << "the box step is not first yet";
    ui.processPendingEvents();
    ui.processPendingEvents();
    EXPECT_TRUE(ui.stepsLeft());
    ui.processPendingEvents();
    EXPECT_EQ(ui.messageBox("t", "c", 1), IDOK);
    EXPECT_FALSE(ui.stepsLeft());
}

}  // namespace
