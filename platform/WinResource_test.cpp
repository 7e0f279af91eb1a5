/*
 * Registers three resources in this test executable and checks enumeration by type with early
 * stop, and lookup by id or by case-insensitive name under distinct types. It also checks icons
 * built from resource bytes or the stock set through LoadIconA. SetUp installs the scripted
 * backend because the platform calls report through uiBackend().
 */
#include "platform/WinResource.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/UiBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The smallest byte string that passes for a PNG here: the signature and one more byte.
const unsigned char kPngLike[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0};
// Does not start with the signature, so it never becomes an icon.
const unsigned char kNotPng[] = {'B', 'M', 1, 2, 3};

}  // namespace

// Two RT_ICON entries (id 5 and "NAMED"), and an entry of type 10 that reuses id 5.
VORN_RESOURCE(g_testIcon5, RT_ICON, MAKEINTRESOURCEA(5), kPngLike);
VORN_RESOURCE(g_testIconNamed, RT_ICON, "NAMED", kNotPng);
VORN_RESOURCE(g_testData, MAKEINTRESOURCEA(10), MAKEINTRESOURCEA(5), kNotPng);

namespace {

BOOL collect(HMODULE, LPCSTR, LPSTR pszName, LONG_PTR lParam) {
    auto* pVec = reinterpret_cast<std::vector<std::string>*>(lParam);
    // Integer ids are written as "#" and the number, so id 5 becomes "#5".
    pVec->push_back(IS_INTRESOURCE(pszName) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(pszName)) : pszName);
    return TRUE;
}

BOOL stopAtFirst(HMODULE, LPCSTR, LPSTR, LONG_PTR lParam) {
    ++*reinterpret_cast<int*>(lParam);
    return FALSE;
}

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override { installUiBackend(&ui); }
    void TearDown() override { installUiBackend(nullptr); }
    CScriptedUiBackend ui;
    // A null name gives the executable's own handle, which every resource call below requires.
    HMODULE hModule = GetModuleHandleA(nullptr);
};

TEST_F(ResourceTest, EnumerationListsOneTypeAndStopsWhenAsked) {
    std::vector<std::string> vecNames;
    std::vector<std::string> vecExpected{"#5", "NAMED"};
    EXPECT_TRUE(EnumResourceNamesA(hModule, RT_ICON, collect, reinterpret_cast<LONG_PTR>(&vecNames)));
    std::sort(vecNames.begin(), vecNames.end());
    EXPECT_EQ(vecNames, vecExpected) << "the linker may order them, but each is there once";
    int nCalls = 0;
    // stopAtFirst returns FALSE at once, so the walk ends after one call and EnumResourceNamesA
    // reports FALSE.
    EXPECT_FALSE(EnumResourceNamesA(hModule, RT_ICON, stopAtFirst, reinterpret_cast<LONG_PTR>(&nCalls)));
    EXPECT_EQ(nCalls, 1);
    // Type 99 has no entries, so the result is FALSE without any call.
    EXPECT_FALSE(EnumResourceNamesA(hModule, MAKEINTRESOURCEA(99), collect, reinterpret_cast<LONG_PTR>(&vecNames)));
    EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
}

TEST_F(ResourceTest, FindLoadAndSizeByIdAndByName) {
    HRSRC hRes = FindResourceA(hModule, MAKEINTRESOURCEA(5), RT_ICON);
    ASSERT_NE(hRes, nullptr);
    // The size is sizeof the whole array, 9 bytes here.
    EXPECT_EQ(SizeofResource(hModule, hRes), sizeof kPngLike);
    EXPECT_EQ(LockResource(LoadResource(hModule, hRes)), static_cast<const void*>(kPngLike));
    EXPECT_NE(FindResourceA(hModule, "named", RT_ICON), nullptr) << "names compare case-insensitively";
    HRSRC hData = FindResourceA(hModule, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(10));
    ASSERT_NE(hData, nullptr);
    EXPECT_NE(hData, hRes) << "the same name under another type";
    EXPECT_EQ(FindResourceA(hModule, MAKEINTRESOURCEA(6), RT_ICON), nullptr);
}

TEST_F(ResourceTest, IconsComeFromPngBitsOrTheStock) {
    HICON hIcon = LoadIconA(hModule, MAKEINTRESOURCEA(5));
    EXPECT_NE(hIcon, nullptr);
    EXPECT_TRUE(DestroyIcon(hIcon));
    // A second destroy fails because the first removed the icon.
    EXPECT_FALSE(DestroyIcon(hIcon));
    EXPECT_EQ(LoadIconA(hModule, "NAMED"), nullptr) << "not an image this platform reads";
    EXPECT_EQ(CreateIconFromResource(kPngLike, sizeof kPngLike, FALSE, 0x30000), nullptr) << "a cursor";
    // Eight bytes are only the signature, which isPng refuses.
    EXPECT_EQ(CreateIconFromResource(kPngLike, 8, TRUE, 0x30000), nullptr) << "cut short";
    EXPECT_NE(LoadIconA(nullptr, IDI_QUESTION), nullptr);
    EXPECT_EQ(LoadIconA(nullptr, IDI_QUESTION), LoadIconA(nullptr, IDI_QUESTION)) << "stock icons are shared";
    // IDI_APPLICATION is stock even with a module handle, unlike IDI_QUESTION.
    EXPECT_NE(LoadIconA(hModule, IDI_APPLICATION), nullptr);
}

}  // namespace
