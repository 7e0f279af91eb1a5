#include "platform/HostNames.h"

#include "platform/ResolverHook.h"
#include "platform/Winsock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

// A resolver that gives no answer until the test releases it, and then the one it was told.
struct HeldResolver {
    std::mutex mutex;
    std::condition_variable changed;
    bool bReleased = false;
    std::string strAnswer;  // empty: no name
    int nCalls = 0;
    std::thread::id caller;

    static bool lookUp(std::uint32_t, std::string* pName, void* pContext) {
        auto* p = static_cast<HeldResolver*>(pContext);
        std::unique_lock<std::mutex> lock(p->mutex);
        ++p->nCalls;
        p->caller = std::this_thread::get_id();
        p->changed.notify_all();
        // Bounded, so that a test gone wrong still ends.
        p->changed.wait_for(lock, std::chrono::seconds(30), [p] { return p->bReleased; });
        if (p->strAnswer.empty()) return false;
        *pName = p->strAnswer;
        return true;
    }
    void waitForCall() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [this] { return nCalls > 0; });
    }
    void release(const std::string& strName) {
        std::lock_guard<std::mutex> lock(mutex);
        strAnswer = strName;
        bReleased = true;
        changed.notify_all();
    }
    int calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return nCalls;
    }
};

// Installs the resolver and a hosts file of the given text for one test, and takes both away after
// every look-up has ended.
struct Hooks {
    HeldResolver resolver;
    std::string strPath;

    explicit Hooks(const std::string& strHosts) {
        // Test cases run in parallel processes: each gets a file of its own.
        strPath = (std::filesystem::temp_directory_path() /
                   ("vorn-hosts-" + std::to_string(std::random_device()())))
                      .string();
        writeHosts(strHosts);
        platform_test::forgetHostNames();
        platform_test::setHostsFile(strPath.c_str());
        platform_test::setReverseLookup(&HeldResolver::lookUp, &resolver);
    }
    ~Hooks() {
        resolver.release("");
        platform_test::waitForHostLookups();
        platform_test::clearReverseLookup();
        platform_test::setHostsFile(nullptr);
        platform_test::forgetHostNames();
        std::remove(strPath.c_str());
    }
    void writeHosts(const std::string& strHosts) { std::ofstream(strPath, std::ios::trunc) << strHosts; }
};

std::uint32_t addr(const char* szText) { return winsock::inet_addr(szText); }

TEST(HostNames, HostsFileNamesComeWithoutAnyLookUp) {
    Hooks hooks(
        "# comment line\n"
        "10.1.2.3\tfirst.test  alias.test # trailing comment\n"
        "10.1.2.3 second.test\n"
        "::1 six.test\n"
        "   \n"
        "10.9.9.9\n"
        "10.4.5.6 other.test\n");
    hooks.resolver.release("");
    struct Row {
        const char* name;
        const char* address;
        bool bKnown;
        const char* expected;
    } rows[] = {
        {"first name of the first line", "10.1.2.3", true, "first.test"},
        {"another line", "10.4.5.6", true, "other.test"},
        {"a line without a name", "10.9.9.9", false, ""},
        {"not in the file", "10.7.7.7", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string strName = "unchanged";
        EXPECT_EQ(host_names::nameWithoutWaiting(addr(row.address), &strName), row.bKnown);
        EXPECT_EQ(strName, row.bKnown ? row.expected : "unchanged");
    }
    platform_test::waitForHostLookups();
    EXPECT_EQ(hooks.resolver.calls(), 2) << "only the two addresses the file does not name are looked up";
}

TEST(HostNames, AChangedHostsFileIsReadAgain) {
    Hooks hooks("10.1.2.3 before.test\n");
    std::string strName;
    ASSERT_TRUE(host_names::nameWithoutWaiting(addr("10.1.2.3"), &strName));
    EXPECT_EQ(strName, "before.test");
    hooks.writeHosts("# now with a longer text than before\n10.1.2.3 after.test\n");
    ASSERT_TRUE(host_names::nameWithoutWaiting(addr("10.1.2.3"), &strName));
    EXPECT_EQ(strName, "after.test");
}

TEST(HostNames, AResolverThatDoesNotAnswerIsNotWaitedForAndItsLateAnswerIsUsedLater) {
    Hooks hooks("");
    std::string strName = "unchanged";
    EXPECT_FALSE(host_names::nameWithoutWaiting(addr("10.2.2.2"), &strName));
    EXPECT_EQ(strName, "unchanged");
    hooks.resolver.waitForCall();
    ASSERT_EQ(hooks.resolver.calls(), 1);
    EXPECT_NE(hooks.resolver.caller, std::this_thread::get_id()) << "the look-up runs off the asking thread";

    // While the resolver is silent, asking again neither waits nor starts a second look-up.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(host_names::nameWithoutWaiting(addr("10.2.2.2"), &strName));
    hooks.resolver.release("late.test");
    platform_test::waitForHostLookups();
    EXPECT_EQ(hooks.resolver.calls(), 1);
    ASSERT_TRUE(host_names::nameWithoutWaiting(addr("10.2.2.2"), &strName));
    EXPECT_EQ(strName, "late.test");
}

TEST(HostNames, AnAddressWithoutANameIsNotLookedUpAgainAtOnce) {
    Hooks hooks("");
    hooks.resolver.release("");
    std::string strName;
    EXPECT_FALSE(host_names::nameWithoutWaiting(addr("10.3.3.3"), &strName));
    platform_test::waitForHostLookups();
    EXPECT_FALSE(host_names::nameWithoutWaiting(addr("10.3.3.3"), &strName));
    platform_test::waitForHostLookups();
    EXPECT_EQ(hooks.resolver.calls(), 1);
}

TEST(HostNames, GethostbyaddrAsksTheInstalledResolver) {
    Hooks hooks("");
    hooks.resolver.release("hooked.test");
    const winsock::u_long uAddr = addr("10.4.4.4");
    const winsock::hostent* pHost =
        winsock::gethostbyaddr(reinterpret_cast<const char*>(&uAddr), 4, winsock::AF_INET);
    ASSERT_NE(pHost, nullptr);
    EXPECT_STREQ(pHost->h_name, "hooked.test");
}

}  // namespace
