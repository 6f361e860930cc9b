// Writes past the file size limit: a failed write, never the end of the
// caller by SIGXFSZ, and the caller's signal mask and pending signals as
// they were.
#include "platform/filesizelimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Both the soft and the hard limit are set to this value, so a 200-byte write stops after 64
// bytes.
constexpr rlim_t kLimit = 64;

struct Caller {
    const char* name;
    bool blocks;     // has SIGXFSZ blocked itself
    bool hasPending; // and one of its own waiting
};

// With `pending` it reads the process's pending signals; otherwise it reads the calling thread's
// current mask.
bool sigxfszIn(bool pending)
{
    sigset_t set;
    if (pending)
        ::sigpending(&set);
    else
        ::pthread_sigmask(SIG_SETMASK, nullptr, &set);
    return sigismember(&set, SIGXFSZ) == 1;
}

// The child's exit code: 0 when all held.
int writePastTheLimit(const Caller& c, const std::string& path)
{
    ::signal(SIGXFSZ, SIG_DFL);
    // The mask is set before `raise`, so the raised SIGXFSZ stays pending instead of ending the
    // child under `SIG_DFL`.
    if (c.blocks) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGXFSZ);
        ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
    }
    if (c.hasPending)
        ::raise(SIGXFSZ);
    const struct rlimit lim = {kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
        return 2;
    // With the limit at 64, a 65-byte file must be refused and a 64-byte one allowed.
    if (platform::withinFileSizeLimit(kLimit + 1) || !platform::withinFileSizeLimit(kLimit))
        return 3;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 4;
    const std::string text(200, 'x');
    std::size_t done = 0;
    int error = 0;
    {
        // The guard lives only around the write loop. It is gone by the time the mask and pending
        // checks run, so those checks see what it left behind.
        const platform::FileSizeSignalGuard guard;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            // The first write returns a short count of 64; the next one fails with `EFBIG`.
            if (n <= 0) {
                error = errno;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (done != kLimit || error != EFBIG)
        return 5;
    // The mask and pending set must match what this caller set up before the guard.
    if (sigxfszIn(false) != c.blocks || sigxfszIn(true) != c.hasPending)
        return 6;
    return 0;
}

TEST(FileSizeLimit, AWritePastTheLimitFailsAndLeavesTheCallersSignalsAlone)
{
    const Caller callers[] = {
        {"SIGXFSZ not blocked", false, false},
        {"SIGXFSZ blocked", true, false},
        {"SIGXFSZ blocked, one of its own pending", true, true},
    };
    char dir[] = "/tmp/qzfsizeXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/out";
    for (const Caller& c : callers) {
        // Each caller runs in its own child, so the limit, mask and a possible death by signal
        // stay out of the test process. Exit codes 2 to 6 name the step that failed, and a death
        // by signal fails `WIFEXITED`.
        const pid_t pid = ::fork();
        if (pid == 0)
            _exit(writePastTheLimit(c, path));
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ", status " << status;
    }
    ::unlink(path.c_str());
    ::rmdir(dir);
}

} // namespace
