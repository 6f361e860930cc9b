// Start-up of the command-line programmer as a user meets it: each run is a
// fresh `qzprog --help` or `qzprog parts` (which lists the device tables of
// all three libraries) to its exit. Prints the median and the
// slowest run, and the median peak resident memory.
//
//   qzprog_startup_bench [runs]   (default 20)
#include "bench/childprocess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool measure(const char* what, const std::vector<std::string>& args, int runs)
{
    std::vector<double> times;
    std::vector<long> peaks;
    for (int i = 0; i < runs; ++i) {
        const bench::ChildRun r = bench::runChild(args);
        if (r.exitCode != 0) {
            std::printf("%s: exit %d\n", what, r.exitCode);
            return false;
        }
        times.push_back(r.seconds);
        peaks.push_back(r.peakKiB);
    }
    std::sort(times.begin(), times.end());
    std::sort(peaks.begin(), peaks.end());
    std::printf("%-14s median %7.2f ms  slowest %7.2f ms  peak RSS %.1f MB\n", what, times[times.size() / 2] * 1e3,
                times.back() * 1e3, peaks[peaks.size() / 2] / 1024.0);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("%d runs each\n", runs);
    const bool ok = measure("qzprog --help", {QZPROG_PROGRAM, "--help"}, runs) &&
                    measure("qzprog parts", {QZPROG_PROGRAM, "parts"}, runs);
    return ok ? 0 : 1;
}
