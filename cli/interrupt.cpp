#include "cli/interrupt.h"

#include <csignal>
#include <unistd.h>

namespace qzprog {

namespace {

volatile std::sig_atomic_t g_count = 0;

extern "C" void onInterrupt(int)
{
    if (g_count != 0)
        ::_exit(130);
    g_count = 1;
    static const char note[] = "\nqzprog: stopping at the next step (Ctrl+C again ends at once)\n";
    (void)!::write(STDERR_FILENO, note, sizeof note - 1);
}

} // namespace

void installInterruptHandler()
{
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

} // namespace qzprog
