// Input qzprog refuses before the port opens: the exit status, a message
// that names what is wrong, and not one byte on the line.
#include "tests/cli/clifixture.h"
#include "tests/sim/lpc/lpc_sim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace clitest;

// One case: the arguments qzprog gets, the exit status it must end with, and texts that must each
// appear somewhere in its standard error, found by substring, so their order and any other text do
// not matter.
struct BadInput {
    std::vector<std::string> args; // "PORT" stands for the simulator's port
    int exitCode;
    std::vector<std::string> says;
};

// Each test gets a fresh simulated LPC11C24/301 and a folder holding the input files the cases
// name; names the cases use but SetUp never writes, such as missing.hex and the folder nodir, stay
// absent.
class BadInputTest : public CliTest, public ::testing::WithParamInterface<BadInput> {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        lpc = std::make_unique<sim::LpcSim>(*sim::lpc::findPart("LPC11C24/301"));
        ASSERT_TRUE(lpc->start());
        const std::vector<std::uint8_t> data = pattern(64, 9);
        std::string broken = hexOf(0, data);
        // The third record's checksum, one off.
        std::size_t line3 = 0;
        // Each pass moves past one newline, so after two passes line3 is the index of the first
        // character of the third line.
        for (int i = 0; i < 2; ++i)
            line3 = broken.find('\n', line3) + 1;
        const std::size_t end = broken.find('\n', line3);
        // The character before the newline is the checksum's low hex digit: '0' becomes '1' and
        // any other digit becomes '0', so the digit always changes and the record's bytes no
        // longer add up to zero.
        broken[end - 1] = broken[end - 1] == '0' ? '1' : '0';
        write("broken.hex", broken);
        write("outside.hex", hexOf(0x7FF8, pattern(16, 10)));
        write("empty.bin", std::string());
        // Cut short at a line end: every record sound, the end record gone.
        const std::string whole = hexOf(0, data);
        // rfind(':') finds the start of the end record, which is the last record; keeping
        // everything before it leaves text that ends with the last data record's newline.
        write("noend.hex", whole.substr(0, whole.rfind(':')));
        // The same 64 bytes as a binary, for the cases where only the address after '@' is wrong.
        write("fw.bin", data);
        // The named pipe exists but is no regular file, and serves both as a program input and as
        // a read output.
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    }
    void TearDown() override { lpc.reset(); }
    std::unique_ptr<sim::LpcSim> lpc;
};

TEST_P(BadInputTest, IsRefusedAndNothingReachesThePart)
{
    std::vector<std::string> args = GetParam().args;
    // Only an argument that is exactly "PORT" is replaced; text that merely contains it stays as
    // it is.
    for (std::string& a : args)
        if (a == "PORT")
            a = lpc->slavePath();
    // qzprog runs in the test's folder, so relative names such as fw.bin resolve to the files
    // SetUp wrote.
    const ChildResult r = run(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    for (const std::string& s : GetParam().says)
        EXPECT_NE(r.err.find(s), std::string::npos) << "wanted \"" << s << "\" in:\n" << r.err;
    // A refused run prints nothing on standard output.
    EXPECT_EQ(r.out, "");
    // The simulator counts every byte it got, so zero shows that nothing was sent for any refused
    // input.
    EXPECT_EQ(lpc->bytesReceived(), 0u);
}

const std::string kPart = "LPC11C24/301";

// In these cases status 2 marks input refused before the port is used; the last case, a port that
// does not exist, ends with 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInput{{"-p", "PORT", "--part", kPart, "--bogus", "info"}, 2, {"--bogus", "usage: qzprog"}},
        BadInput{{"-p", "PORT", "--part", kPart, "flash", "fw.hex"}, 2, {"unknown command \"flash\"", "usage: qzprog"}},
        BadInput{{"-p", "PORT", "--part", kPart, "program"}, 2, {"program needs a file", "usage: qzprog"}},
        BadInput{{"-p", "PORT", "--part", kPart, "read", "0", "0x10"}, 2, {"read needs START END FILE"}},
        BadInput{{"-p", "PORT", "--part", "LPC11C2X", "info"}, 2, {"no part \"LPC11C2X\"", "LPC11C24/301"}},
        BadInput{{"-p", "PORT", "info"}, 2, {"--part is needed"}},
        BadInput{{"-p", "PORT", "--part", kPart, "erase", "program", "missing.hex"}, 2, {"there is no file missing.hex"}},
        BadInput{{"-p", "PORT", "--part", kPart, "erase", "program", "broken.hex"}, 2, {"broken.hex line 3: checksum"}},
        BadInput{{"-p", "PORT", "--part", kPart, "program", "outside.hex"}, 2,
                 {"outside.hex line 2: data at 0x00008000 lies outside the part"}},
        BadInput{{"-p", "PORT", "--part", kPart, "program", "empty.bin@0"}, 2, {"empty.bin is empty"}},
        BadInput{{"-p", "PORT", "--part", kPart, "program", "noend.hex"}, 2, {"noend.hex has no end record"}},
        BadInput{{"-p", "PORT", "--part", kPart, "program", "fifo"}, 2, {"fifo is no regular file"}},
        BadInput{{"-p", "PORT", "--part", kPart, "program", "fw.bin@0x"}, 2, {"fw.bin@0x: \"0x\" is no address"}},
        BadInput{{"-p", "PORT", "--part", kPart, "verify", "fw.bin@-1"}, 2, {"fw.bin@-1: \"-1\" is no address"}},
        BadInput{{"-p", "PORT", "--part", kPart, "read", "0", "0xFF", "nodir/back.hex"}, 2, {"there is no folder nodir"}},
        BadInput{{"-p", "PORT", "--part", kPart, "read", "0", "0xFF", "fifo"}, 2, {"fifo is no regular file"}},
        BadInput{{"-p", "PORT", "--part", kPart, "read", "0", "0xFF", "/dev/null"}, 2, {"/dev/null is no regular file"}},
        BadInput{{"-p", "PORT", "--part", kPart, "--log", "nodir/qz.log", "info"}, 2, {"--log: cannot write nodir/qz.log"}},
        BadInput{{"-p", "--part", kPart, "info"}, 2, {"--port needs a value, not the option --part", "usage: qzprog"}},
        BadInput{{"-p", "PORT", "--part", kPart, "read", "0", "0x8000", "x.bin"}, 2, {"lies outside the part"}},
        BadInput{{"-p", "PORT", "--part", kPart, "read", "0x100", "0x10", "x.bin"}, 2, {"greater than the end"}},
        BadInput{{"-p", "PORT", "--part", kPart, "erase", "8"}, 2, {"has sectors 0-7"}},
        BadInput{{"-p", "PORT", "--part", kPart, "blank", "3-1"}, 2, {"greater than the last"}},
        BadInput{{"-p", "PORT", "--part", "LPC1850", "blank"}, 2, {"LPC1850 has no flash to check"}},
        BadInput{{"-p", "PORT", "--part", kPart, "--lines", "dtr", "info"}, 2, {"--lines dtr"}},
        BadInput{{"-p", "PORT", "--part", kPart, "--lib", "libNoSuch.so", "info"}, 2, {"there is no library libNoSuch.so"}},
        BadInput{{"-p", "PORT", "--lib", "/dev/null", "--part", "4022", "info"}, 2, {"/dev/null is no library file"}},
        BadInput{{"-p", "PORT", "--part", kPart, "--timeouts", "4", "info"}, 2, {"--timeouts 4"}},
        BadInput{{"-p", "PORT", "--part", kPart, "--baud", "3000000000", "info"}, 2, {"--baud 3000000000"}},
        BadInput{{"-p", "PORT", "--part", kPart, "crc"}, 2, {"QuasmeriteARMCortex reads no CRC"}},
        BadInput{{"-p", "/dev/serial/by-id/usb-no-such-adapter-with-a-name-past-the-field-if00-port0", "--part",
                  kPart, "info"},
                 2, {"at most 49 characters"}},
        BadInput{{"-p", "/dev/qzprog-no-such-port", "--part", kPart, "info"}, 3,
                 {"There is no serial port /dev/qzprog-no-such-port."}}));

// A port another program holds (with the lock every ISP library takes) is
// refused at once, before a byte is sent.
TEST_F(BadInputTest, APortInUseIsNamedAsSuch)
{
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal, O_NONBLOCK keeps
    // the open from waiting on the line, and O_CLOEXEC keeps this descriptor out of the qzprog
    // child.
    const int fd = ::open(lpc->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the test fail at once, instead of waiting, if the lock cannot be taken.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ChildResult r = run({"-p", lpc->slavePath(), "--part", kPart, "info"});
    ::close(fd);
    // Status 3 is the same one the missing-port case ends with: the port exists but cannot be
    // used.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("is in use by another program"), std::string::npos) << r.err;
    // The lock is found before a byte goes out.
    EXPECT_EQ(lpc->bytesReceived(), 0u);
    // Free again, it serves the next run.
    EXPECT_EQ(run({"-p", lpc->slavePath(), "--part", kPart, "info"}).exitCode, 0);
}

} // namespace
