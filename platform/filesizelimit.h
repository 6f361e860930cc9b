// Writes under a file size limit (RLIMIT_FSIZE). A write that crosses the
// limit ends the process by SIGXFSZ unless that signal is caught, ignored
// or blocked; a library must not end its caller, whose disposition of the
// signal is its own business.
#pragma once

#include <csignal>
#include <cstdint>

namespace platform {

// False when `size` bytes from the start of a file would pass the limit.
bool withinFileSizeLimit(std::uint64_t size);

// While it lives, a write on this thread that crosses the limit fails with
// EFBIG instead of raising SIGXFSZ; afterwards the thread's signal mask is as
// it was, and no SIGXFSZ of ours waits to be delivered.
class FileSizeSignalGuard {
public:
    FileSizeSignalGuard();
    ~FileSizeSignalGuard();
    FileSizeSignalGuard(const FileSizeSignalGuard&) = delete;
    FileSizeSignalGuard& operator=(const FileSizeSignalGuard&) = delete;

private:
    sigset_t oldMask_;
    bool masked_ = false;
    bool pendingBefore_ = false; // not ours: left for the caller
};

} // namespace platform
