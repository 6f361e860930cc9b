/*
 * Checks a serial port as a library would open it, so a missing, wrong or busy port is named in
 * one sentence before any session starts. The name is mapped to a device path, which must exist
 * and be a character device. The port is then opened without blocking, and it must be a terminal
 * that no other process holds locked. Closing the descriptor before returning also drops the lock
 * taken here.
 */
#include "cli/port_probe.h"

#include "platform/serialline.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzprog {

bool probePort(const std::string& name, std::string& sentence)
{
    const std::string path = platform::serialDevicePath(name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // A missing path gets its own sentence; any other stat failure carries strerror's text.
        sentence = errno == ENOENT ? "There is no serial port " + path + "."
                                   : "Cannot look at " + path + ": " + std::strerror(errno) + ".";
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        sentence = path + " is no serial port.";
        return false;
    }
    // As the library opens it: without waiting for a carrier, and without
    // becoming this process's terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == EBUSY)
            sentence = "The serial port " + path + " is in use by another program.";
        else if (e == EACCES || e == EPERM)
            sentence = "You have no permission to open " + path +
                       " (on Debian, join the group that owns it, usually dialout).";
        else
            sentence = "Cannot open " + path + ": " + std::strerror(e) + ".";
        return false;
    }
    bool ok = true;
    // A character device that is not a terminal is refused like a path that is no device at all.
    if (!::isatty(fd)) {
        sentence = path + " is no serial port.";
        ok = false;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The lock the libraries take on every port they open.
        sentence = "The serial port " + path + " is in use by another program.";
        ok = false;
    }
    ::close(fd);
    return ok;
}

} // namespace qzprog
