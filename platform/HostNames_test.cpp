#include "platform/HostNames.h"

#include "platform/Kernel.h"
#include "platform/ResolverHook.h"
#include "platform/TickHook.h"
#include "platform/Winsock.h"

#include "platform/HookRace_test.h"

#include <gtest/gtest.h>

#include <atomic>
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

// The tick counter, stepped by the test. Made before the Hooks of a test, so that it outlives every
// look-up (the look-up thread reads it for the time of each answer).
struct SteppedClock {
    std::atomic<DWORD> uNow{1000};
    SteppedClock() { platform_test::setTickSource(&SteppedClock::read, this); }
    ~SteppedClock() { platform_test::clearTickSource(); }
    static DWORD read(void* pSelf) { return static_cast<SteppedClock*>(pSelf)->uNow.load(); }
    void advance(DWORD uMs) { uNow += uMs; }
};

std::uint32_t addr(const char* szText) { return winsock::inet_addr(szText); }

// 10.0.x.y for the n-th of many addresses.
std::uint32_t nthAddr(unsigned n) {
    return addr(("10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1)).c_str());
}

// Whether the name of uAddr is known at once; *pName gets it.
bool known(std::uint32_t uAddr, std::string* pName = nullptr) {
    std::string strName;
    const bool bKnown = host_names::nameWithoutWaiting(uAddr, &strName);
    if (pName) *pName = strName;
    return bKnown;
}

// Asks for the name of uAddr, which has the hosts file looked at when a look is due, waits until the
// look-up thread is done, and returns the name known then (empty: none).
std::string nameAfterALook(std::uint32_t uAddr) {
    known(uAddr);
    platform_test::waitForHostLookups();
    std::string strName;
    known(uAddr, &strName);
    return strName;
}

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
    known(addr("10.1.2.3"));  // has the file read
    platform_test::waitForHostLookups();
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

TEST(HostNames, TheHostsFileIsReadOffTheCallingThread) {
    Hooks hooks("10.1.2.3 in-file.test\n");
    hooks.resolver.release("from-resolver.test");
    EXPECT_FALSE(known(addr("10.1.2.3"))) << "the first call only has the file read";
    platform_test::waitForHostLookups();
    std::string strName;
    EXPECT_TRUE(known(addr("10.1.2.3"), &strName));
    EXPECT_EQ(strName, "in-file.test");
    EXPECT_EQ(hooks.resolver.calls(), 0) << "an address that the file names is not looked up";
}

TEST(HostNames, AChangedHostsFileIsReadAgainAtMostOnceASecond) {
    SteppedClock clock;
    Hooks hooks("10.1.2.3 before.test\n");
    ASSERT_EQ(nameAfterALook(addr("10.1.2.3")), "before.test");

    hooks.writeHosts("# now with a longer text than before\n10.1.2.3 after.test\n");
    clock.advance(999);
    std::string strName;
    ASSERT_TRUE(known(addr("10.1.2.3"), &strName));
    platform_test::waitForHostLookups();
    ASSERT_TRUE(known(addr("10.1.2.3"), &strName));
    EXPECT_EQ(strName, "before.test") << "the file is not looked at again within a second";

    clock.advance(1);
    ASSERT_TRUE(known(addr("10.1.2.3"), &strName));
    EXPECT_EQ(strName, "before.test") << "the call that asks for the new file answers from the old";
    platform_test::waitForHostLookups();
    ASSERT_TRUE(known(addr("10.1.2.3"), &strName));
    EXPECT_EQ(strName, "after.test");
}

TEST(HostNames, AnUnchangedHostsFileIsReadOnceAcrossManyLooks) {
    SteppedClock clock;
    Hooks hooks("10.1.2.3 first.test\n");
    ASSERT_EQ(nameAfterALook(addr("10.1.2.3")), "first.test");

    // A text of the same size under the file's old time: only a new read of the file would show it.
    const std::filesystem::file_time_type time = std::filesystem::last_write_time(hooks.strPath);
    hooks.writeHosts("10.1.2.3 other.test\n");
    std::filesystem::last_write_time(hooks.strPath, time);
    for (int nLook = 1; nLook <= 5; ++nLook) {
        SCOPED_TRACE(nLook);
        clock.advance(1000);
        EXPECT_EQ(nameAfterALook(addr("10.1.2.3")), "first.test") << "the file was read again";
    }
}

TEST(HostNames, AnswersAreKeptForTenMinutesThenAskedForAgain) {
    struct Row {
        const char* name;
        const char* answer;  // empty: the resolver knows no name
    } rows[] = {{"a name", "kept.test"}, {"no name", ""}};
    constexpr DWORD kLifetimeMs = 10 * 60 * 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SteppedClock clock;
        Hooks hooks("");
        hooks.resolver.release(row.answer);
        const bool bNamed = *row.answer != 0;
        EXPECT_FALSE(known(addr("10.5.5.5")));
        platform_test::waitForHostLookups();
        std::string strName;
        EXPECT_EQ(known(addr("10.5.5.5"), &strName), bNamed);
        EXPECT_EQ(strName, row.answer);

        clock.advance(kLifetimeMs - 1);
        EXPECT_EQ(known(addr("10.5.5.5"), &strName), bNamed);
        EXPECT_EQ(strName, row.answer);
        platform_test::waitForHostLookups();
        EXPECT_EQ(hooks.resolver.calls(), 1);

        clock.advance(1);
        EXPECT_FALSE(known(addr("10.5.5.5"))) << "an answer ten minutes old is asked for again";
        platform_test::waitForHostLookups();
        EXPECT_EQ(hooks.resolver.calls(), 2);
        EXPECT_EQ(known(addr("10.5.5.5"), &strName), bNamed);
    }
}

TEST(HostNames, AtMost64LookUpsWaitInTheQueue) {
    Hooks hooks("");
    EXPECT_FALSE(known(addr("10.6.6.6")));
    hooks.resolver.waitForCall();  // the look-up thread now waits on the resolver, the queue is empty
    for (unsigned n = 0; n < 100; ++n) EXPECT_FALSE(known(nthAddr(n)));
    hooks.resolver.release("named.test");
    platform_test::waitForHostLookups();
    EXPECT_EQ(hooks.resolver.calls(), 1 + 64);
    EXPECT_TRUE(known(nthAddr(63))) << "the 64th address was queued";
    EXPECT_FALSE(known(nthAddr(64))) << "the 65th was not, and is looked up now";
    platform_test::waitForHostLookups();
    EXPECT_TRUE(known(nthAddr(64)));
    EXPECT_EQ(hooks.resolver.calls(), 1 + 64 + 1);
}

TEST(HostNames, AtMost1024AnswersAreKept) {
    Hooks hooks("");
    hooks.resolver.release("named.test");
    for (unsigned n = 0; n < 1024; ++n) {
        EXPECT_FALSE(known(nthAddr(n)));
        if (n % 64 == 63) platform_test::waitForHostLookups();  // the queue takes 64 at a time
    }
    EXPECT_EQ(hooks.resolver.calls(), 1024);
    EXPECT_TRUE(known(nthAddr(0)));
    EXPECT_TRUE(known(nthAddr(1023)));
    EXPECT_EQ(hooks.resolver.calls(), 1024) << "all 1024 answers are kept";

    EXPECT_FALSE(known(nthAddr(1024)));
    platform_test::waitForHostLookups();
    EXPECT_TRUE(known(nthAddr(1024)));
    EXPECT_FALSE(known(nthAddr(0))) << "the 1025th answer made room by dropping the others";
    platform_test::waitForHostLookups();
    EXPECT_EQ(hooks.resolver.calls(), 1024 + 2);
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

// Two resolvers that count every call made with a context other than their own.
std::atomic<int> g_nForeignContexts{0};
int g_nTagA = 0xA, g_nTagB = 0xB;
bool resolveA(std::uint32_t, std::string*, void* pContext) {
    if (pContext != &g_nTagA) ++g_nForeignContexts;
    return false;
}
bool resolveB(std::uint32_t, std::string*, void* pContext) {
    if (pContext != &g_nTagB) ++g_nForeignContexts;
    return false;
}

TEST(HostNames, AResolverIsCalledWithItsOwnContextWhileResolversComeAndGo) {
    g_nForeignContexts = 0;
    const winsock::u_long uAddr = addr("10.4.4.5");
    // Always one of the two: with none set, a call would go to the system's resolver.
    platform_test::setReverseLookup(&resolveA, &g_nTagA);
    const long nLookUps = hookrace::callWhileChanging(
        [] {
            platform_test::setReverseLookup(&resolveB, &g_nTagB);
            platform_test::setReverseLookup(&resolveA, &g_nTagA);
        },
        [uAddr] { winsock::gethostbyaddr(reinterpret_cast<const char*>(&uAddr), 4, winsock::AF_INET); }, 300);
    platform_test::clearReverseLookup();
    EXPECT_EQ(g_nForeignContexts.load(), 0) << "in " << nLookUps << " look-ups";
}

}  // namespace
