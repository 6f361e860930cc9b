// The diagnostic log: line kinds and prefixes, byte escapes, the
// substitution of every byte, one open per line, and the connect header.
#include "isp/core/debuglog.h"
#include "isp/core/session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qz;
namespace fs = std::filesystem;

namespace {

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_session_slots();
        char pattern[] = "/tmp/qzlogXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/isp.qzd";
        enable(path_);
        // Fills the inverse of the substitution table: inverse_[log_substitute(b)] = b. It is a
        // true inverse only while the substitution is a permutation, which
        // SubstitutionIsAPermutation checks; if two bytes shared an image, the later b would win
        // and plain() would misread the other.
        for (int b = 0; b < 256; ++b)
            inverse_[log_substitute(static_cast<unsigned char>(b))] = static_cast<unsigned char>(b);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void enable(const std::string& path)
    {
        session().debugLog = 1;
        // Passing the path through "%s" keeps a '%' in it from being read as a format, and
        // snprintf cuts the path to fit kLogPathSize with its terminator.
        std::snprintf(session().logPath, kLogPathSize, "%s", path.c_str());
    }

    std::string raw() const
    {
        // A missing file leaves the stream failed and the result empty, which tests that expect
        // nothing written rely on.
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The file as meant, through the inverse of the substitution table.
    std::string plain() const
    {
        std::string s = raw();
        for (char& c : s)
            c = static_cast<char>(inverse_[static_cast<unsigned char>(c)]);
        return s;
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::string s = plain();
        // Splits on LF only; a CR stays inside its line. Text after the last LF is not returned,
        // but the check below flags it, so every logged line must end in LF.
        std::size_t pos = 0, nl;
        while ((nl = s.find('\n', pos)) != std::string::npos) {
            out.push_back(s.substr(pos, nl - pos));
            pos = nl + 1;
        }
        EXPECT_EQ(pos, s.size()) << "last line without LF";
        return out;
    }

    std::string dir_;
    std::string path_;
    std::array<unsigned char, 256> inverse_{};
};

TEST_F(DebugLogTest, SubstitutionIsAPermutation)
{
    std::array<bool, 256> seen{};
    // 256 inputs marking 256 slots leaves none unmarked only if each output comes from exactly one
    // byte.
    for (int b = 0; b < 256; ++b)
        seen[log_substitute(static_cast<unsigned char>(b))] = true;
    for (bool s : seen)
        EXPECT_TRUE(s);
}

TEST_F(DebugLogTest, EachKindHasItsPrefix)
{
    debug_log(kLogDebug, "qz_connect started");
    debug_log(kLogTx, "J");
    debug_log(kLogRx, "0");
    EXPECT_EQ(lines(), (std::vector<std::string>{"debug> qz_connect started", "tx> J", "rx> 0"}));
}

TEST_F(DebugLogTest, FileHoldsSubstitutedBytes)
{
    debug_log(kLogDebug, "Comport closed");
    std::string expected = "debug> Comport closed\n";
    std::string r = raw();
    ASSERT_EQ(r.size(), expected.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(r[i]), log_substitute(static_cast<unsigned char>(expected[i])));
    // Keeps the test from passing if the substitution left this text unchanged.
    EXPECT_NE(r, expected);
}

TEST_F(DebugLogTest, FormattedLineAddsNoLineEnd)
{
    // debug_logf adds the prefix but writes the format's own line end only; the second call has
    // none, so the third line's prefix follows its text on the same line.
    debug_logf("EEPROM address = 0x%8.8lX, RAM address = 0x%8.8lX, Length = %d bytes\n", 0x40UL,
               0x10000300UL, 512);
    debug_logf("max baudrate supported = %lu", 230400UL);
    debug_logf("!\n");
    EXPECT_EQ(plain(), "debug> EEPROM address = 0x00000040, RAM address = 0x10000300, Length = 512 bytes\n"
                       "debug> max baudrate supported = 230400debug> !\n");
}

TEST_F(DebugLogTest, BytesOtherThanPrintableAreEscaped)
{
    // CR and LF become \0d\0a in lowercase hex; the later call shows space and '~' kept, 0x00,
    // 0x7F, 0xFF and ESC escaped, and a backslash doubled.
    const unsigned char ok[] = {'O', 'K', 0x0D, 0x0A};
    log_bytes(kLogRx, ok, sizeof ok);
    const unsigned char mixed[] = {0x00, ' ', '~', 0x7F, 0xFF, '\\', 0x1B};
    log_bytes(kLogTx, mixed, sizeof mixed);
    // A null buffer with length zero still writes the prefix and line end.
    log_bytes(kLogTx, nullptr, 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"rx> OK\\0d\\0a", "tx> \\00 ~\\7f\\ff\\\\1b", "tx> "}));
}

TEST_F(DebugLogTest, NothingIsWrittenWhileOff)
{
    session().debugLog = 0;
    debug_log(kLogDebug, "a");
    debug_logf("b\n");
    const char c = 'c';
    log_bytes(kLogTx, &c, 1);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(DebugLogTest, FileIsOpenedForEveryLine)
{
    debug_log(kLogDebug, "first");
    // The file is removed between lines; the second line appearing alone shows it was opened again
    // for that line.
    fs::remove(path_);
    debug_log(kLogDebug, "second");
    EXPECT_EQ(lines(), (std::vector<std::string>{"debug> second"}));
}

TEST_F(DebugLogTest, UnopenableLogLosesTheLineOnly)
{
    // No folders exist on this path, so the open fails; only that line is lost and the next one
    // reaches the restored path.
    enable(dir_ + "/missing/folder/isp.qzd");
    debug_log(kLogDebug, "lost");
    enable(path_);
    debug_log(kLogDebug, "kept");
    EXPECT_EQ(lines(), (std::vector<std::string>{"debug> kept"}));
}

TEST_F(DebugLogTest, LongTextIsWrittenWhole)
{
    std::string big(10000, 'y');
    debug_log(kLogDebug, big.c_str());
    debug_logf("%s\n", big.c_str());
    EXPECT_EQ(lines(), (std::vector<std::string>{"debug> " + big, "debug> " + big}));
}

ConnectOptions sampleOptions()
{
    ConnectOptions o;
    // Zeroing first leaves use_icp at 0, which gives the "Not using ICP" line below.
    std::memset(&o, 0, sizeof o);
    o.oscillator_mhz = 12.0;
    std::strcpy(o.port_name, "ttyUSB0");
    o.baud_rate = 9600;
    o.device_id = 4022;
    o.high_speed = 0;
    o.clocks = 2;
    o.half_duplex = 1;
    o.hardware_config = 3;
    o.t1_ms = 50;
    o.t2_ms = 100;
    o.max_baud_rate = 115200;
    return o;
}

std::string systemLine()
{
    struct utsname u;
    EXPECT_EQ(uname(&u), 0);
    // Built from uname at run time so the expected line matches on any host.
    return std::string("debug> System version = ") + u.sysname + " (" + u.release + ") build " + u.version +
           ", " + u.machine;
}

TEST_F(DebugLogTest, ConnectHeader)
{
    log_connect_header(sampleOptions(), "LPC11C24/301");
    std::vector<std::string> expected = {
        "debug> QuasmeriteARMCortex Driver, Version 4.45.3043",
        systemLine(),
        "debug> General configuration:",
        "debug> Oscillator Frequency = 12.000000 MHz",
        "debug> Port = ttyUSB0, baudrate = 9600",
        "debug> Device = LPC11C24/301",
        "debug> Not using ICP",
        "debug> Communications configuration:",
        "debug> Highspeed = 0, clocks = 2, maximum baudrate = 115200",
        "debug> Half-duplex = 1, t1 = 50, t2 = 100, hardware config = 3",
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(plain().find("Windows"), std::string::npos);
}

TEST_F(DebugLogTest, ConnectHeaderVariants)
{
    ConnectOptions o = sampleOptions();
    o.use_icp = 1;
    o.icp_interface = 7;
    o.device_id = 99999;
    // The expected lines show the port printed as 50 characters, none read past its field.
    std::memset(o.port_name, 'P', sizeof o.port_name); // not terminated in its field
    // With a null name, id 99999 is printed as an unknown device; the call after it, with false,
    // prints no device line, so the two headers give 10 + 9 = 19 lines.
    log_connect_header(o, nullptr);
    log_connect_header(o, "ignored", false);
    std::vector<std::string> l = lines();
    ASSERT_EQ(l.size(), 19u);
    EXPECT_EQ(l[4], "debug> Port = " + std::string(50, 'P') + ", baudrate = 9600");
    EXPECT_EQ(l[5], "debug> Device = 99999 (<unknown device>)");
    EXPECT_EQ(l[6], "debug> ICP interface = 7");
    EXPECT_EQ(l[10 + 4], "debug> Port = " + std::string(50, 'P') + ", baudrate = 9600");
    EXPECT_EQ(l[10 + 5], "debug> ICP interface = 7"); // no device line
}

// A log grown to the file size limit loses the lines past it; the caller,
// which leaves SIGXFSZ at its default, goes on.
TEST_F(DebugLogTest, ALogAtTheFileSizeLimitLosesLinesNotTheCaller)
{
    // Forked so the file size limit and the signal setting touch only the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        // Each line is "debug> " plus 45 characters plus LF, 53 bytes; the first fits, 11 bytes of
        // the second reach the 64-byte limit, and the rest are lost.
        const struct rlimit lim = {64, 64};
        // Exit code 2 marks a limit that could not be set, apart from a failed log.
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            _exit(2);
        for (int i = 0; i < 10; ++i)
            debug_log(kLogDebug, "a line of the log that soon reaches the limit");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(raw().size(), 64u);
}

} // namespace
