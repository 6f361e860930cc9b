// qzprog run as a child process, its standard output and error collected
// (standard error on a pty when asked), every wait bounded.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace clitest {

struct ChildResult {
    int exitCode = -1;   // -1: killed by a signal or never waited for
    bool timedOut = false;
    std::string out;
    std::string err;
};

class QzprogChild {
public:
    QzprogChild() = default;
    ~QzprogChild();
    QzprogChild(const QzprogChild&) = delete;
    QzprogChild& operator=(const QzprogChild&) = delete;

    // Starts qzprog with `args` in `cwd`; stderr on a pty when `stderrPty`.
    bool start(const std::vector<std::string>& args, const std::string& cwd, bool stderrPty = false);
    pid_t pid() const { return pid_; }
    // Collects the output until the child ends; after `limitMs` it is killed.
    ChildResult wait(int limitMs = 120000);

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
};

ChildResult runQzprog(const std::vector<std::string>& args, const std::string& cwd, bool stderrPty = false);

} // namespace clitest
