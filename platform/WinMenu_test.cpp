/*
 * Tests the menu model against the scripted UI backend. Each test starts from a root popup holding
 * command 100 "One", a separator, and a popup "More" whose submenu holds grayed command 200
 * "Deep", all owned by a one-pixel window. The tests cover state bits found by command, texts
 * found by position, and submenus destroyed with their menu. They also cover how TrackPopupMenu
 * turns a chosen entry into a posted WM_COMMAND or a return value.
 */
#include "platform/WinUser.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/UiBackend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Passes everything to DefWindowProcA, so WM_CLOSE would destroy the owner and WM_NCCREATE answers
// TRUE.
LRESULT quietProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) { return DefWindowProcA(hWnd, uMsg, wParam, lParam); }

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        installUiBackend(&ui);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = quietProc;
        wc.lpszClassName = "MenuOwner";
        RegisterClassExA(&wc);
        hWnd = CreateWindowExA(0, "MenuOwner", "owner", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        hRoot = CreatePopupMenu();
        hSub = CreateMenu();
        ASSERT_TRUE(AppendMenuA(hRoot, MF_STRING, 100, "One"));
        ASSERT_TRUE(AppendMenuA(hRoot, MF_SEPARATOR, 0, nullptr));
        ASSERT_TRUE(AppendMenuA(hRoot, MF_POPUP, reinterpret_cast<UINT_PTR>(hSub), "More"));
        ASSERT_TRUE(AppendMenuA(hSub, MF_STRING | MF_GRAYED, 200, "Deep"));
    }
    void TearDown() override {
        // Destroying the root also destroys hSub, which is why hSub is not destroyed on its own.
        DestroyMenu(hRoot);
        DestroyWindow(hWnd);
        UnregisterClassA("MenuOwner", nullptr);
        installUiBackend(nullptr);
    }
    // Looks up by command from the root, so it also reaches 200 inside the submenu.
    UINT stateOf(UINT uCmd) {
        MENUITEMINFOA mii{};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_STATE;
        EXPECT_TRUE(GetMenuItemInfoA(hRoot, uCmd, FALSE, &mii));
        return mii.fState;
    }
    CScriptedUiBackend ui;
    HWND hWnd = nullptr;
    HMENU hRoot = nullptr;
    HMENU hSub = nullptr;
};

TEST_F(MenuTest, StateBitsByCommandReachSubmenus) {
    EXPECT_EQ(stateOf(200), MF_GRAYED);
    // CheckMenuItem hands back the previous check bit and leaves the grayed bit alone.
    EXPECT_EQ(CheckMenuItem(hRoot, 200, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(stateOf(200), MF_GRAYED | MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(hRoot, 200, MF_UNCHECKED), MF_CHECKED);
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STATE;
    mii.fState = MF_DISABLED | MF_CHECKED;
    // MIIM_STATE replaces the whole state, not just the named bits.
    ASSERT_TRUE(SetMenuItemInfoA(hRoot, 100, FALSE, &mii));
    EXPECT_EQ(stateOf(100), MF_DISABLED | MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(hRoot, 999, MF_CHECKED), MENU_ERROR);
    EXPECT_FALSE(GetMenuItemInfoA(hRoot, 999, FALSE, &mii));
    mii.cbSize = 48;
    EXPECT_FALSE(GetMenuItemInfoA(hRoot, 100, FALSE, &mii)) << "a record of another size is refused";
}

TEST_F(MenuTest, TextsPositionsAndModify) {
    EXPECT_EQ(GetMenuItemCount(hRoot), 3);
    ASSERT_TRUE(ModifyMenuA(hRoot, 100, MF_BYCOMMAND | MF_STRING, 100, "Renamed"));
    // Five bytes hold four characters and the NUL; cch then reports the full length of "Renamed",
    // which is 7.
    char sz[5];
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STRING | MIIM_ID;
    mii.dwTypeData = sz;
    mii.cch = sizeof sz;
    ASSERT_TRUE(GetMenuItemInfoA(hRoot, 0, TRUE, &mii));
    EXPECT_STREQ(sz, "Rena") << "cut to the buffer";
    EXPECT_EQ(mii.cch, 7u);
    EXPECT_EQ(mii.wID, 100u);
    // Position 5 is past the three entries.
    EXPECT_FALSE(ModifyMenuA(hRoot, 5, MF_BYPOSITION, 1, "x"));
}

TEST_F(MenuTest, AppendFailsWithoutAMenuAndDestroyTakesSubmenus) {
    EXPECT_FALSE(AppendMenuA(nullptr, MF_STRING, 1, "x"));
    // 12345 is not a live menu handle, so the popup entry is refused.
    EXPECT_FALSE(AppendMenuA(hRoot, MF_POPUP, 12345, "not a menu"));
    HMENU hOther = CreatePopupMenu();
    HMENU hOtherSub = CreateMenu();
    AppendMenuA(hOther, MF_POPUP, reinterpret_cast<UINT_PTR>(hOtherSub), "sub");
    EXPECT_TRUE(DestroyMenu(hOther));
    EXPECT_FALSE(AppendMenuA(hOtherSub, MF_STRING, 1, "x")) << "the submenu went with its menu";
    // A second destroy of the same handle fails.
    EXPECT_FALSE(DestroyMenu(hOther));
}

TEST_F(MenuTest, TrackPopupPostsTheChosenCommandAndShowsTheModel) {
    ui.chooseOnMenu("One");
    ASSERT_TRUE(TrackPopupMenu(hRoot, TPM_LEFTBUTTON, 5, 6, 0, hWnd, nullptr));
    // The view handed to the backend mirrors the model: a separator at index 1, and the popup at
    // index 2 with the grayed "Deep" disabled.
    ASSERT_EQ(ui.lastMenu().size(), 3u);
    EXPECT_EQ(ui.lastMenu()[1].eKind, UiMenuEntry::Kind::Separator);
    ASSERT_EQ(ui.lastMenu()[2].vecSubmenu.size(), 1u);
    EXPECT_FALSE(ui.lastMenu()[2].vecSubmenu[0].bEnabled);
    MSG msg{};
    // The choice arrives as a posted WM_COMMAND with the command id in wParam.
    ASSERT_TRUE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_COMMAND);
    EXPECT_EQ(msg.wParam, 100u);
}

TEST_F(MenuTest, GrayedOrMissingEntriesAndDismissalPostNothing) {
    struct Row {
        const char* name;
        const char* pszChoice;  // null: no menu step
    };
    // In each case TrackPopupMenu still returns TRUE, but no WM_COMMAND is posted.
    const Row rows[] = {{"grayed entry in a submenu", "Deep"}, {"no such entry", "Nine"}, {"dismissed", nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.pszChoice) ui.chooseOnMenu(row.pszChoice);
        EXPECT_TRUE(TrackPopupMenu(hRoot, TPM_LEFTBUTTON, 0, 0, 0, hWnd, nullptr));
        MSG msg{};
        EXPECT_FALSE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE));
    }
    ui.chooseOnMenu("One");
    EXPECT_EQ(TrackPopupMenu(hRoot, TPM_RETURNCMD, 0, 0, 0, hWnd, nullptr), 100) << "returned, not posted";
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE));
    EXPECT_FALSE(TrackPopupMenu(hRoot, 0, 0, 0, 0, nullptr, nullptr)) << "no owner window";
}

}  // namespace
