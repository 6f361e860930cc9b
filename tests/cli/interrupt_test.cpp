// Ctrl+C in the middle of a command: the library cancels at its next
// progress event, qzprog disconnects and ends with 130, and the port is
// free for the next run. The simulator carries bytes at the wire's rate and
// the commands move 128 KiB (some seconds at 115200 baud), so the command is
// still running when the signal comes.
#include "tests/cli/clifixture.h"
#include "tests/sim/lpc/lpc_sim.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace clitest;

class InterruptTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        sim::LpcSim::Options o;
        o.paceWire = true;
        lpc = std::make_unique<sim::LpcSim>(*sim::lpc::findPart("LPC1768"), o);
        ASSERT_TRUE(lpc->start());
    }
    void TearDown() override { lpc.reset(); }

    // Waits (bounded) until the part has seen a command that starts with
    // `prefix`.
    bool waitForCommand(const std::string& prefix) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& c : lpc->commands())
                if (c.rfind(prefix, 0) == 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Waits (bounded) until `pid` has no SIGINT pending.
    static bool waitUntilNoSigintPending(pid_t pid)
    {
        const unsigned long long bit = 1ull << (SIGINT - 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            bool pending = false;
            while (std::getline(status, line))
                if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                    pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
            if (!pending)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::vector<std::string> on(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--port", lpc->slavePath(), "--part", "LPC1768"});
        return args;
    }

    std::unique_ptr<sim::LpcSim> lpc;
};

TEST_F(InterruptTest, CtrlCDuringProgramEndsWith130AndTheNextRunSucceeds)
{
    write("fw.hex", hexOf(0, cortexImage(0x20000, 11)));
    QzprogChild child;
    ASSERT_TRUE(child.start(on({"program", "fw.hex", "verify", "fw.hex"}), dir()));
    // The first copy to flash: the program command is under way.
    ASSERT_TRUE(waitForCommand("C "));
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    const ChildResult r = child.wait();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_NE(r.err.find("program fw.hex: cancelled"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("verify"), std::string::npos) << "a command after the cancelled one ran";

    const std::vector<std::uint8_t> small = cortexImage(0x1000, 12);
    write("small.hex", hexOf(0, small));
    const ChildResult again = run(on({"-q", "erase", "0", "program", "small.hex", "verify", "small.hex"}));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    const std::vector<std::uint8_t> flash = lpc->flash();
    EXPECT_TRUE(std::equal(small.begin(), small.end(), flash.begin()));
}

TEST_F(InterruptTest, ACancelledReadBackLeavesTheEarlierFileAsItWas)
{
    lpc->setFlash(pattern(0x20000, 13));
    for (const char* name : {"keep.bin", "keep.hex"}) {
        write(name, "an earlier read-back\n");
        QzprogChild child;
        ASSERT_TRUE(child.start(on({"read", "0", "0x1FFFF", name}), dir()));
        lpc->clearRecords();
        ASSERT_TRUE(waitForCommand("R "));
        ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
        const ChildResult r = child.wait();
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_EQ(readFile(path(name)), "an earlier read-back\n") << name;
    }
}

// A second Ctrl+C ends the run at once, whichever step it lands in; the
// read-back file that run had made is gone with it.
TEST_F(InterruptTest, ASecondCtrlCLeavesNoNewReadBackFile)
{
    lpc->setFlash(pattern(0x20000, 14));
    QzprogChild child;
    ASSERT_TRUE(child.start(on({"read", "0", "0x1FFFF", "new.hex"}), dir()));
    ASSERT_TRUE(waitForCommand("R "));
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    // Two signals still pending are one; the second goes once the first
    // has reached the program.
    ASSERT_TRUE(waitUntilNoSigintPending(child.pid()));
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    const ChildResult r = child.wait();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    struct stat st;
    EXPECT_NE(::lstat(path("new.hex").c_str(), &st), 0) << "the interrupted run left new.hex behind";
}

} // namespace
