#include "cli/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qzprog {

namespace {

volatile std::sig_atomic_t g_count = 0;

// The file a second Ctrl+C removes; read by the handler only while
// g_armed is set.
char g_newFile[4096];
volatile std::sig_atomic_t g_armed = 0;
// On a terminal the note first ends the progress line; piped there is none.
volatile std::sig_atomic_t g_terminal = 0;

extern "C" void onInterrupt(int)
{
    if (g_count != 0) {
        if (g_armed != 0)
            ::unlink(g_newFile);
        ::_exit(130);
    }
    g_count = 1;
    static const char note[] = "\nqzprog: stopping at the next step (Ctrl+C again ends at once)\n";
    const std::size_t skip = g_terminal != 0 ? 0 : 1;
    (void)!::write(STDERR_FILENO, note + skip, sizeof note - 1 - skip);
}

} // namespace

void installInterruptHandler()
{
    g_terminal = ::isatty(STDERR_FILENO) ? 1 : 0;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // Reads and writes go on after the handler; the library's waits look
    // at the flag through the progress events.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
}

bool interrupted()
{
    return g_count != 0;
}

NewFileGuard::NewFileGuard(const std::string& path)
{
    struct stat st;
    if (path.size() >= sizeof g_newFile || ::lstat(path.c_str(), &st) == 0)
        return;
    std::memcpy(g_newFile, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_armed = 1;
}

NewFileGuard::~NewFileGuard()
{
    g_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

} // namespace qzprog
