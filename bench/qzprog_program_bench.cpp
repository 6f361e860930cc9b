// What the command-line programmer costs: a 32 KiB image erased and
// programmed into the simulated LPC11C24 (the simulator carrying bytes no
// faster than the wire would) once by `qzprog` as a user runs it, process
// start and library binding included, and once by the same library calls
// made directly, from connect to disconnect. Runs alternate; the medians and
// the overhead are printed.
//
//   qzprog_program_bench [runs] [baud]   (default: 3 runs at 115200)
//
// QZ_BENCH_NO_PACE=1 runs the simulator unpaced, which magnifies what the
// tool itself adds.
#include "bench/childprocess.h"
#include "bench/pacedpart.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = -1;
    std::uint64_t toPart = 0;
    std::uint64_t fromPart = 0;
};

// The flash as the file asks, but for the vector checksum word that
// programming sets.
bool holdsImage(const sim::LpcSim& part, const std::vector<std::uint8_t>& image)
{
    std::vector<std::uint8_t> flash = part.flash();
    if (flash.size() < image.size())
        return false;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if ((i < 0x1C || i >= 0x20) && flash[i] != image[i]) {
            std::fprintf(stderr, "flash differs at 0x%zX\n", i);
            return false;
        }
    }
    return true;
}

// The calls qzprog makes for `erase program FILE` with its defaults.
Sample direct(unsigned baud, const std::string& hexPath, const std::vector<std::uint8_t>& image)
{
    sim::LpcSim part(sim::lpc::lpc11c24(), bench::pacedOptions());
    if (!part.start())
        return {};
    ConnectOptions o = opstest::vantrelOptions(part.slavePath());
    o.baud_rate = static_cast<int>(baud);
    o.max_baud_rate = 0;
    Sample s;
    const Clock::time_point t0 = Clock::now();
    qz_set_default_timeouts();
    const IspResult* r = qz_connect(&o, QZ_CONNECT_OPTIONS_SIZE);
    if (r->status == 1) {
        r = qz_erase(-3, 0, 0, nullptr, 0, nullptr);
        if (r->status == 1)
            r = qz_program(hexPath.c_str(), 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0);
        const int status = r->status;
        qz_disconnect();
        if (status == 1)
            s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    if (s.seconds < 0)
        std::fprintf(stderr, "direct: %s\n", r->text);
    part.stop();
    s.toPart = part.bytesReceived();
    s.fromPart = part.bytesSent();
    if (s.seconds >= 0 && !holdsImage(part, image))
        s.seconds = -1;
    return s;
}

Sample throughTool(unsigned baud, const std::string& hexPath, const std::vector<std::uint8_t>& image)
{
    sim::LpcSim part(sim::lpc::lpc11c24(), bench::pacedOptions());
    if (!part.start())
        return {};
    const bench::ChildRun run = bench::runChild({QZPROG_PROGRAM, "--port", part.slavePath(), "--part",
                                                 "LPC11C24/301", "--lib", "cortex", "--baud", std::to_string(baud),
                                                 "--quiet", "erase", "program", hexPath});
    part.stop();
    Sample s;
    s.toPart = part.bytesReceived();
    s.fromPart = part.bytesSent();
    if (run.exitCode != 0) {
        std::fprintf(stderr, "qzprog: exit %d\n", run.exitCode);
        return s;
    }
    if (holdsImage(part, image))
        s.seconds = run.seconds;
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const unsigned baud = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 115200;
    const std::vector<std::uint8_t> image = bench::pseudoRandomImage(32 * 1024, 12345);
    char path[] = "/tmp/qzprogbenchXXXXXX.hex";
    const int fd = ::mkstemps(path, 4);
    if (fd < 0)
        return 1;
    const std::string text = opstest::hexText(image, 0, false);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
        std::remove(path);
        return 1;
    }

    std::printf("32 KiB erase+program on LPC11C24 at %u baud%s, %d runs each\n", baud,
                std::getenv("QZ_BENCH_NO_PACE") ? " (unpaced)" : "", runs);
    std::vector<double> directTimes, toolTimes;
    bool ok = true;
    for (int i = 0; ok && i < runs; ++i) {
        const Sample d = direct(baud, path, image);
        const Sample t = throughTool(baud, path, image);
        ok = d.seconds >= 0 && t.seconds >= 0;
        std::printf("run %d: direct %8.3f s (to part %llu B, from part %llu B)  qzprog %8.3f s (to part %llu B, "
                    "from part %llu B)\n",
                    i + 1, d.seconds, static_cast<unsigned long long>(d.toPart),
                    static_cast<unsigned long long>(d.fromPart), t.seconds, static_cast<unsigned long long>(t.toPart),
                    static_cast<unsigned long long>(t.fromPart));
        std::fflush(stdout);
        directTimes.push_back(d.seconds);
        toolTimes.push_back(t.seconds);
    }
    std::remove(path);
    if (!ok)
        return 1;
    const double d = median(directTimes), t = median(toolTimes);
    std::printf("median: direct %.3f s, qzprog %.3f s, overhead %.3f s = %.2f %%%s\n", d, t, t - d,
                100.0 * (t - d) / d, std::getenv("QZ_BENCH_NO_PACE") ? "" : " (allowed: 2 %)");
    return 0;
}
