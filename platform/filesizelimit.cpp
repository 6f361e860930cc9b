/*
 * Compares a size with the RLIMIT_FSIZE limit and, while a FileSizeSignalGuard lives, keeps
 * SIGXFSZ blocked on this thread, draining on exit the SIGXFSZ raised meanwhile unless one was
 * pending already.
 */
#include "platform/filesizelimit.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sys/resource.h>

namespace platform {

bool withinFileSizeLimit(std::uint64_t size)
{
    struct rlimit lim;
    // A failed getrlimit counts as within the limit.
    return ::getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY ||
           static_cast<rlim_t>(size) <= lim.rlim_cur;
}

FileSizeSignalGuard::FileSizeSignalGuard()
{
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGXFSZ);
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) == 0)
        pendingBefore_ = sigismember(&pending, SIGXFSZ) == 1;
    // The kernel sends it to the writing thread: blocked here, it waits.
    masked_ = ::pthread_sigmask(SIG_BLOCK, &only, &oldMask_) == 0;
}

FileSizeSignalGuard::~FileSizeSignalGuard()
{
    if (!masked_)
        return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGXFSZ);
    if (!pendingBefore_) {
        const struct timespec now = {0, 0};
        const int saved = errno;
        // A zero timeout polls: pending SIGXFSZ are taken until none remains, and errno is kept
        // over the EAGAIN that ends the loop.
        while (::sigtimedwait(&only, nullptr, &now) == SIGXFSZ) {
        }
        errno = saved;
    }
    ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

} // namespace platform
