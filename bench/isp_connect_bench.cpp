// Times qz_connect to the simulated LPC11C24 on a wire-paced line: to a
// part fresh in its boot ROM, and to one still in command mode from an
// earlier connection.
//
//   isp_connect_bench [baud ...]      (default: 9600 115200)
//
// QZ_BENCH_NO_PACE=1 runs the simulator unpaced.
#include "bench/pacedpart.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 20;

void print(const char* what, unsigned baud, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::printf("%-16s %7u baud  mean %8.2f ms  median %8.2f ms  min %8.2f ms  max %8.2f ms\n", what, baud,
                sum / static_cast<double>(ms.size()), ms[ms.size() / 2], ms.front(), ms.back());
}

// One connect; its time in ms, or a negative value when it failed.
double timedConnect(const ConnectOptions& o)
{
    const Clock::time_point t0 = Clock::now();
    const IspResult* r = qz_connect(&o, QZ_CONNECT_OPTIONS_SIZE);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (r->status != 1) {
        std::fprintf(stderr, "connect: %s\n", r->text);
        return -1;
    }
    return ms;
}

bool run(unsigned baud)
{
    sim::LpcSim part(sim::lpc::lpc11c24(), bench::pacedOptions());
    if (!part.start())
        return false;
    ConnectOptions o = opstest::vantrelOptions(part.slavePath());
    o.baud_rate = static_cast<int>(baud);
    o.max_baud_rate = static_cast<int>(baud);
    qz_set_default_timeouts();
    std::vector<double> fresh;
    std::vector<double> commandMode;
    for (int i = 0; i < kRuns; ++i) {
        part.enterIsp();
        const double first = timedConnect(o);
        qz_disconnect();
        const double again = timedConnect(o);
        qz_disconnect();
        if (first < 0 || again < 0)
            return false;
        fresh.push_back(first);
        commandMode.push_back(again);
    }
    part.stop();
    print("fresh boot ROM", baud, fresh);
    print("in command mode", baud, commandMode);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool ok = true;
    for (unsigned baud : bench::baudRates(argc, argv, {9600, 115200}))
        ok = ok && run(baud);
    return ok ? 0 : 1;
}
