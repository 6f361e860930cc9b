// lpc-sim: a simulated LPC boot ROM on a pty, for trying the ISP library or
// a terminal by hand. Prints the pty's path on the first line of its output
// and serves it until interrupted.
//
//   lpc-sim [--part NAME|NUMBER] [--flash FILE] [--dump FILE] [--loader FILE] [--pace] [--check-baud] [--list]
//
// With --loader the part also runs a flash loader for an external flash:
// the loader HEX file written there is what the external-flash library is
// given, and once ISP has started a program in RAM the simulated loader
// answers the line in its place.
#include "isp/core/outputfile.h"
#include "tests/sim/loader/loader_handover.h"
#include "tests/sim/loader/loader_image.h"
#include "tests/sim/lpc/lpc_sim.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Prints the option summary to stderr; each caller then exits with status 2.
void usage()
{
    std::fprintf(stderr,
                 "usage: lpc-sim [--part NAME|NUMBER] [--flash FILE] [--dump FILE] [--loader FILE] [--pace] "
                 "[--check-baud] [--list]\n"
                 "  --part        the part to be (default LPC11C24/301)\n"
                 "  --flash FILE  raw image loaded at the start of flash bank 0\n"
                 "  --dump FILE   flash bank 0 written there at exit (with --loader: the external flash)\n"
                 "  --loader FILE write the loader HEX file for the external flash there, and run that\n"
                 "                loader once ISP starts a program in RAM\n"
                 "  --pace        send and handle bytes at the wire rate\n"
                 "  --check-baud  ignore bytes sent at a rate other than the ROM's\n"
                 "  --list        print the known parts and exit\n");
}

// Maps a reset cause to the word shown in the stderr report, and falls back to "?" for a value
// outside the three listed causes.
const char* causeName(sim::ResetEvent::Cause c)
{
    switch (c) {
    case sim::ResetEvent::Cause::Go: return "go";
    case sim::ResetEvent::Cause::VectorTable: return "vector table";
    case sim::ResetEvent::Cause::Reset: return "reset";
    }
    return "?";
}

// The loader clear of the RAM the boot ROM and the Cortex library keep for
// themselves, started through the Cortex library (start method 1).
constexpr std::uint32_t kLoaderRamOffset = 0x1000;
// The loader's RAM window is at most this many bytes, counted from the offset above.
constexpr std::uint32_t kLoaderRamSize = 0x8000;
constexpr std::size_t kLoaderCodeSize = 0x400;

// Fills the loader descriptor for this part and reports whether the loader image fits in the
// resulting window. For a part whose RAM runs from 0x10000000 to 0x10001FFF, ramStart becomes
// 0x10001000 and ramEnd becomes min(0x10001FFF, 0x10008FFF) = 0x10001FFF, which leaves 4096 bytes
// that must hold the image.
bool loaderFor(const sim::lpc::PartInfo& part, sim::loader::DescriptorFields& desc)
{
    desc.startMethod = 1;
    desc.ispBaud = 115200;
    desc.ramStart = part.ramStart + kLoaderRamOffset;
    desc.ramEnd = std::min(part.ramEnd, desc.ramStart + kLoaderRamSize - 1);
    // The image is built here only to learn its size, so the RAM fields must be set before this
    // line.
    const std::size_t size = sim::loader::loaderImage(desc, kLoaderCodeSize).size();
    // The first test runs before the subtraction. When the part's RAM ends below the offset start,
    // ramEnd falls below ramStart, and the unsigned difference would otherwise wrap to a huge
    // size.
    return part.ramEnd > desc.ramStart && desc.ramEnd - desc.ramStart + 1 >= size;
}

// Only a whole file takes the place of one that was there.
bool writeLoaderHex(const std::string& path, const sim::loader::DescriptorFields& desc)
{
    qz::OutputFile out;
    if (!out.open(path.c_str()))
        return false;
    // The HEX text is split on newlines, and each line is handed to write_line without its
    // terminator.
    std::istringstream text(sim::loader::loaderHex(desc, kLoaderCodeSize));
    for (std::string line; std::getline(text, line);) {
        // A failed line returns before commit, so nothing is committed.
        if (!out.write_line(line.data(), line.size()))
            return false;
    }
    return out.commit();
}

} // namespace

int main(int argc, char** argv)
{
    std::string partName = "LPC11C24/301";
    std::string flashIn, flashOut, loaderOut;
    sim::LpcSim::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and advances i past it, so that value is
        // never parsed as an option. It fails when the option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        if (a == "--part") {
            if (!value(partName)) {
                usage();
                return 2;
            }
        } else if (a == "--flash") {
            if (!value(flashIn)) {
                usage();
                return 2;
            }
        } else if (a == "--dump") {
            if (!value(flashOut)) {
                usage();
                return 2;
            }
        } else if (a == "--loader") {
            if (!value(loaderOut)) {
                usage();
                return 2;
            }
        } else if (a == "--pace") {
            options.paceWire = true;
        } else if (a == "--check-baud") {
            options.checkBaud = true;
        } else if (a == "--list") {
            // --list exits at once, so any arguments after it are never checked.
            for (const sim::lpc::PartInfo& p : sim::lpc::knownParts())
                std::printf("%d %s\n", p.deviceNumber, p.name.c_str());
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    const sim::lpc::PartInfo* part = sim::lpc::findPart(partName);
    // Unknown names and bad arguments exit with 2, while file and pty failures below exit with 1.
    if (!part) {
        std::fprintf(stderr, "lpc-sim: unknown part \"%s\" (see --list)\n", partName.c_str());
        return 2;
    }
    sim::loader::DescriptorFields desc;
    // The loader HEX file is written before the pty exists, so it is already on disk when the pty
    // path is printed.
    if (!loaderOut.empty()) {
        if (!loaderFor(*part, desc)) {
            std::fprintf(stderr, "lpc-sim: the RAM of %s cannot hold the flash loader\n", part->name.c_str());
            return 2;
        }
        if (!writeLoaderHex(loaderOut, desc)) {
            std::fprintf(stderr, "lpc-sim: cannot write %s\n", loaderOut.c_str());
            return 1;
        }
    }

    // Blocked before any thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::LpcSim lpc(*part, options);
    if (!flashIn.empty()) {
        std::ifstream in(flashIn, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "lpc-sim: cannot read %s\n", flashIn.c_str());
            return 1;
        }
        // Reads the whole file as raw bytes. The empty braces form the end-of-stream iterator.
        lpc.setFlash(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    auto tell = [](const sim::ResetEvent& ev) {
        std::fprintf(stderr, "lpc-sim: part left the boot ROM (%s) at 0x%08X, entry 0x%08X, sp 0x%08X\n",
                     causeName(ev.cause), ev.address, ev.entry, ev.sp);
    };
    std::unique_ptr<sim::LoaderHandover> handover;
    // Without a loader, reset events are only reported. With a loader, the report callback goes to
    // the handover instead of being set on the ROM directly.
    if (loaderOut.empty()) {
        lpc.setOnReset(tell);
    } else {
        handover = std::make_unique<sim::LoaderHandover>(lpc, sim::loader::configFor(desc),
                                                         sim::LoaderSim::Options{options.paceWire}, tell);
        std::fprintf(stderr, "lpc-sim: flash loader in %s, external flash 0x%08X-0x%08X\n", loaderOut.c_str(),
                     desc.flashStart, desc.flashEnd);
    }
    if (!lpc.start()) {
        std::fprintf(stderr, "lpc-sim: no pty\n");
        return 1;
    }
    // The pty path goes alone on stdout and is flushed at once, so a process reading through a
    // pipe gets it without waiting for exit.
    std::printf("%s\n", lpc.slavePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "lpc-sim: %s (device %d) on %s\n", part->name.c_str(), part->deviceNumber,
                 lpc.slavePath().c_str());

    int sig = 0;
    // The main thread sleeps here until SIGINT, SIGTERM or SIGHUP arrives; the signal number
    // itself is not used.
    sigwait(&stopSignals, &sig);
    lpc.stop();
    if (handover)
        handover->loader().stop();
    // After a handover the simulated loader answers the line, so its byte counts are added to the
    // ROM's counts.
    std::uint64_t in = lpc.bytesReceived(), out = lpc.bytesSent();
    if (handover) {
        in += handover->loader().bytesReceived();
        out += handover->loader().bytesSent();
    }
    std::fprintf(stderr, "lpc-sim: %llu bytes received, %llu sent\n", static_cast<unsigned long long>(in),
                 static_cast<unsigned long long>(out));
    if (!flashOut.empty()) {
        // With --loader, the dump is the loader's external flash rather than the ROM's flash bank
        // 0.
        std::vector<std::uint8_t> f = handover ? handover->loader().flash() : lpc.flash();
        std::ofstream out(flashOut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
        // The stream's state after the write decides the exit status. A write error yields 1,
        // while a successful dump falls through to 0.
        if (!out) {
            std::fprintf(stderr, "lpc-sim: cannot write %s\n", flashOut.c_str());
            return 1;
        }
    }
    return 0;
}
