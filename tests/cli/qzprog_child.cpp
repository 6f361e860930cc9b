/*
 * Runs the qzprog binary named by QZPROG_PATH as a child, with stdout on a pipe and stderr on a
 * pipe or a pty, and gathers both until they close, under a deadline. start must come before wait;
 * between the two, pid() is what tests signal. wait reaps the child and clears pid_, so the
 * destructor kills and reaps only a child that was never waited for, and closes any descriptor
 * wait left open. runQzprog is start followed by wait for runs that need no signal.
 */
#include "tests/cli/qzprog_child.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace clitest {

// A child still owned here is killed and reaped at once, so an aborted test leaves no qzprog
// running.
QzprogChild::~QzprogChild()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

// O_CLOEXEC keeps the parent's ends out of the exec'd program; the copies dup2 makes on
// descriptors 0 to 2 do not carry the flag, so they survive execv.
bool QzprogChild::start(const std::vector<std::string>& args, const std::string& cwd, bool stderrPty)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    int errRead = -1, errWrite = -1;
    if (stderrPty) {
        // The pty gets a fixed 100-column, 30-row size, so a child that reads its terminal's size
        // sees the same value on every run.
        struct winsize ws {};
        ws.ws_col = 100;
        ws.ws_row = 30;
        if (::openpty(&errRead, &errWrite, nullptr, nullptr, &ws) != 0)
            return false;
        ::fcntl(errRead, F_SETFD, FD_CLOEXEC);
        ::fcntl(errWrite, F_SETFD, FD_CLOEXEC);
    } else {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0)
            return false;
        errRead = err[0];
        errWrite = err[1];
    }
    // argv points into exe and copy, which live until execv replaces the child, so the pointers
    // stay valid across fork.
    std::vector<char*> argv;
    std::string exe = QZPROG_PATH;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(errWrite, STDERR_FILENO);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, STDIN_FILENO);
        // Exit code 126 marks a failed chdir and 127 a failed execv, telling the two apart in
        // ChildResult.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        // The test's own SIGINT handling is not the child's.
        ::signal(SIGINT, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(errWrite);
    // The write ends were closed just above so that reads see end of file once the child exits;
    // with the parent holding them, the loop in wait would never end.
    outFd_ = out[0];
    errFd_ = errRead;
    // A failed fork returns false, yet the read ends are already stored, so the destructor still
    // closes them.
    return pid_ > 0;
}

ChildResult QzprogChild::wait(int limitMs)
{
    ChildResult r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool killed = false;
    // The loop ends only when both streams have closed; past the deadline SIGKILL is sent once,
    // and draining goes on for at most five more seconds.
    while (outFd_ >= 0 || errFd_ >= 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline && !killed) {
            ::kill(pid_, SIGKILL);
            killed = true;
            r.timedOut = true;
        }
        struct pollfd fds[2];
        int n = 0;
        if (outFd_ >= 0)
            fds[n++] = {outFd_, POLLIN, 0};
        if (errFd_ >= 0)
            fds[n++] = {errFd_, POLLIN, 0};
        // The 200 ms poll timeout lets the deadline be checked even while the child writes
        // nothing.
        const int rc = ::poll(fds, static_cast<nfds_t>(n), 200);
        if (rc < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            // fds[] holds only the streams still open, so its order varies; the sink is chosen by
            // comparing descriptors.
            std::string& sink = fds[i].fd == outFd_ ? r.out : r.err;
            if (got > 0) {
                sink.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // EOF, or EIO on a pty whose other side closed.
                ::close(fds[i].fd);
                (fds[i].fd == outFd_ ? outFd_ : errFd_) = -1;
            }
        }
        if (killed && std::chrono::steady_clock::now() >= deadline + std::chrono::seconds(5))
            break;
    }
    int status = 0;
    // A child ended by a signal, the SIGKILL after a timeout included, leaves exitCode at -1.
    if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    // Clearing pid_ keeps the destructor from killing a pid that has already been reaped.
    pid_ = -1;
    return r;
}

ChildResult runQzprog(const std::vector<std::string>& args, const std::string& cwd, bool stderrPty)
{
    QzprogChild child;
    // A start that fails yields a default result: exitCode -1, no output, timedOut false.
    if (!child.start(args, cwd, stderrPty))
        return {};
    return child.wait();
}

} // namespace clitest
