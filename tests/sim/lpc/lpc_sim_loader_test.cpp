// lpc-sim --loader as a user runs it: the program writes the loader HEX
// file, and QuasmeriteExtFlash, bound by its export names as any caller
// binds it, starts that loader through the Cortex library and erases and
// programs the external flash, which lpc-sim's dump then shows.
#include "qz_interface.h"
#include "tests/private_tmpdir.h"
#include "tests/sim/loader/loader_image.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One lpc-sim process; its first output line is the pty's path.
class SimProcess {
public:
    ~SimProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    bool start(const std::vector<std::string>& args)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        return pid_ > 0;
    }

    // The first line of its output, within a bound; empty when none came.
    std::string firstLine()
    {
        std::string line;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(out_, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }

    // SIGINT and its exit status (-1 when it did not end normally).
    int interrupt()
    {
        int status = 0;
        kill(pid_, SIGINT);
        const pid_t pid = pid_;
        pid_ = -1;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // The exit status of a run that ends by itself.
    int wait()
    {
        int status = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// The external-flash library through its exported names.
struct ExtFlashLibrary {
    void* handle = dlopen(QZ_EXTFLASH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~ExtFlashLibrary()
    {
        if (handle)
            dlclose(handle);
    }
    template <typename F> F get(const char* name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
};

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Lines {
    int hardwareConfig;
    int sessions;
};

class LpcSimLoaderTest : public ::testing::TestWithParam<Lines> {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.enter("/tmp/lpcsimloaderXXXXXX")); }
    std::string path(const std::string& name) const { return tmp.path() + "/" + name; }

    PrivateTmpdir tmp;
};

// Both ways the library gets the line back from the Cortex library: it
// takes over the open port (lines used), or opens the port anew (no lines).
// Without lines nothing resets the part between sessions, and the next one
// finds the loader still running.
TEST_P(LpcSimLoaderTest, TheLibraryStartsTheWrittenLoaderAndProgramsTheExternalFlash)
{
    const std::string loader = path("loader.hex");
    const std::string dump = path("ext.bin");
    SimProcess sim;
    ASSERT_TRUE(sim.start({LPC_SIM_PROGRAM, "--part", "LPC1850", "--loader", loader, "--dump", dump}));
    const std::string port = sim.firstLine();
    ASSERT_FALSE(port.empty());

    ExtFlashLibrary lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto connect = lib.get<const IspResult* (*)(const ConnectOptions*, int)>("qz_connect");
    auto disconnect = lib.get<const IspResult* (*)()>("qz_disconnect");
    auto erase = lib.get<decltype(&qz_erase)>("qz_erase");
    auto program = lib.get<decltype(&qz_program)>("qz_program");
    ASSERT_TRUE(connect && disconnect && erase && program);

    ConnectOptions o{};
    o.oscillator_mhz = 12;
    std::snprintf(o.port_name, sizeof o.port_name, "%s", port.c_str());
    o.baud_rate = 115200;
    o.device_id = 18000;
    o.hardware_config = GetParam().hardwareConfig;
    o.t1_ms = 10;
    o.t2_ms = 10;
    std::snprintf(o.flash_loader_path, sizeof o.flash_loader_path, "%s", loader.c_str());

    const sim::loader::DescriptorFields desc; // the flash lpc-sim's loader serves
    std::vector<std::uint8_t> first(0x1800), second(0x300);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<std::uint8_t>(i * 13 + 1);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<std::uint8_t>(0xC3 ^ i);
    const std::uint32_t secondAt = desc.flashStart + 0x4000;
    const std::string firstHex = path("first.hex"), secondHex = path("second.hex");
    ASSERT_TRUE(sim::loader::writeFile(firstHex, sim::loader::hexText(desc.flashStart, first)));
    ASSERT_TRUE(sim::loader::writeFile(secondHex, sim::loader::hexText(secondAt, second)));

    const std::vector<std::string> files = {firstHex, secondHex};
    const std::size_t sessions = static_cast<std::size_t>(GetParam().sessions);
    for (std::size_t i = 0; i < sessions; ++i) {
        const std::string& file = files[i % files.size()];
        const IspResult* r = connect(&o, QZ_CONNECT_OPTIONS_SIZE);
        ASSERT_EQ(r->status, 1) << r->text;
        r = erase(-2, 0, 0, nullptr, 0, file.c_str());
        ASSERT_EQ(r->status, 1) << r->text;
        r = program(file.c_str(), 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0);
        ASSERT_EQ(r->status, 1) << r->text;
        ASSERT_EQ(disconnect()->status, 1);
    }
    ASSERT_EQ(sim.interrupt(), 0);

    std::vector<std::uint8_t> expected(desc.flashEnd - desc.flashStart + 1, desc.erasedByte);
    std::copy(first.begin(), first.end(), expected.begin());
    if (sessions > 1)
        std::copy(second.begin(), second.end(), expected.begin() + (secondAt - desc.flashStart));
    EXPECT_EQ(readFile(dump), expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, LpcSimLoaderTest, ::testing::Values(Lines{0, 2}, Lines{2, 1}));

// A part whose RAM cannot hold the loader is refused, and no file is made.
TEST(LpcSimLoaderOption, APartTooSmallForTheLoaderIsRefused)
{
    PrivateTmpdir tmp;
    ASSERT_TRUE(tmp.enter("/tmp/lpcsimloaderXXXXXX"));
    const std::string loader = tmp.path() + "/loader.hex";
    SimProcess sim;
    ASSERT_TRUE(sim.start({LPC_SIM_PROGRAM, "--part", "LPC1110", "--loader", loader}));
    EXPECT_EQ(sim.wait(), 2);
    struct stat st;
    EXPECT_NE(stat(loader.c_str(), &st), 0);
}

} // namespace
