/*
 * Checks FreeConsole and AllocConsole with no display. Text written while the console is freed
 * must not arrive, and AllocConsole must send both streams back to the descriptors that were in
 * place before.
 */
#include "platform/WinConsole.h"
#include "platform/CScriptedUiBackend.h"
#include "platform/UiBackend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard output and error go to a pipe for the test's length, as the process's console.
TEST(Console, FreeSendsOutputNowhereAndAllocWithoutDisplayRestoresTheConsole) {
    CScriptedUiBackend ui;  // no display
    installUiBackend(&ui);
    std::fflush(stdout);
    std::fflush(stderr);
    const int fdSavedOut = dup(STDOUT_FILENO);
    const int fdSavedErr = dup(STDERR_FILENO);
    int fds[2];
    // Non-blocking, so the single read at the end returns what was written instead of waiting.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);

    std::printf("before;");
    EXPECT_FALSE(AllocConsole()) << "the process already has one";
    EXPECT_TRUE(FreeConsole());
    std::printf("lost;");
    std::fprintf(stderr, "lost too;");
    EXPECT_FALSE(FreeConsole()) << "none left to free";
    EXPECT_TRUE(AllocConsole());
    std::printf("after;");
    // stdout is flushed before stderr is written, so "after;" reaches the pipe ahead of "err;".
    std::fflush(stdout);
    std::fprintf(stderr, "err;");

    std::fflush(stderr);
    dup2(fdSavedOut, STDOUT_FILENO);
    dup2(fdSavedErr, STDERR_FILENO);
    close(fdSavedOut);
    close(fdSavedErr);
    installUiBackend(nullptr);

    char buf[256];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "before;after;err;");
}

}  // namespace
