// Ctrl+C: the first asks the running command to stop at its next progress
// event; a second ends the program at once.
#pragma once

#include <string>

namespace qzprog {

void installInterruptHandler();
bool interrupted();

// While one lives, a second Ctrl+C removes `path` before it ends the
// program, when the file did not exist as the guard was made: the file the
// running command makes is then no leftover of an interrupted run.
class NewFileGuard {
public:
    explicit NewFileGuard(const std::string& path);
    ~NewFileGuard();
    NewFileGuard(const NewFileGuard&) = delete;
    NewFileGuard& operator=(const NewFileGuard&) = delete;
};

} // namespace qzprog
