// Connecting to a boot ROM that is half-way through its handshake, that an
// earlier session left in the middle of a transfer or with its echo off, or
// whose answer to the sync character comes late or twice: the connect
// succeeds only once the part answers at the rate in use, and the session
// then works.
#include "tests/isp/cortex/instepfixture.h"

#include "tests/isp/core/scriptedpart.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

using namespace opstest;
using sim::lpc::RomState;

namespace {

// Another program on the same port sends `bytes`, as the converter
// program's setup-mode probe does, until the part is in `state`.
void otherProgramSends(sim::LpcSim& part, const std::string& bytes, RomState state)
{
    const int fd = ::open(part.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(part.waitForState(state));
    ::close(fd);
}

struct HalfwayCase {
    const char* name;
    // What the part went through before the connect.
    void (*arrange)(sim::LpcSim&);
    bool halfDuplex = false;
    bool crlf = false; // an LPC4357 (CR LF line ends) instead of the LPC11C24
};

void PrintTo(const HalfwayCase& c, std::ostream* os) { *os << c.name; }

void setupProbe(sim::LpcSim& part)
{
    // The first '?' synchronises the ROM, which then echoes the others.
    otherProgramSends(part, "\r\n\r\n\r????", RomState::SyncLine);
}

void waitingForOscillator(sim::LpcSim& part)
{
    otherProgramSends(part, "?Synchronized\r", RomState::OscLine);
}

// A program that went away in the middle of a read-back: the part waits
// for its "OK" and takes every other line for none.
void leftInAReadBack(sim::LpcSim& part)
{
    otherProgramSends(part, "?Synchronized\r12000\rR 0 900\r", RomState::ReadAck);
}

// A program that went away in the middle of a write: the part takes every
// line for UU data, echoes it and answers none.
void leftInAWrite(sim::LpcSim& part)
{
    otherProgramSends(part, "?Synchronized\r12000\rW 268436224 512\r", RomState::WriteData);
}

// A session that turned the echo off ("A 0", as binary transfers do) and
// went away: the part answers commands, but echoes nothing.
void leftWithEchoOff(sim::LpcSim& part)
{
    otherProgramSends(part, "?Synchronized\r12000\rA 0\r", RomState::Command);
    for (int i = 0; i < 500 && part.echo(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(part.echo());
}

void doubledSynchronized(sim::LpcSim& part)
{
    sim::LpcFaults f;
    f.doubleSynchronized = 1;
    part.setFaults(f);
}

// Reset half-way through a session; the reset part answers the connect's
// first '?' late, so the autobaud loop's later ones reach it before the
// host's "Synchronized" does.
void resetMidSession(sim::LpcSim& part)
{
    ConnectOptions o = vantrelOptions(part.slavePath());
    o.device_id = part.part().deviceNumber;
    ASSERT_EQ(qz_connect(&o, QZ_CONNECT_OPTIONS_SIZE)->status, 1);
    ASSERT_EQ(qz_read_signature()->status, 1);
    part.reset(true);
    sim::LpcFaults f;
    f.lateSynchronizedMs = 300;
    part.setFaults(f);
}

class HalfwayHandshakeTest : public OpsTest, public ::testing::WithParamInterface<HalfwayCase> {
protected:
    HalfwayHandshakeTest() : OpsTest(GetParam().crlf ? sim::lpc::lpc4357() : sim::lpc::lpc11c24()) {}
};

TEST_P(HalfwayHandshakeTest, ConnectsOnlyOnceThePartAnswers)
{
    const HalfwayCase& c = GetParam();
    c.arrange(sim);
    ConnectOptions o = vantrelOptions(sim.slavePath());
    o.device_id = sim.part().deviceNumber;
    o.half_duplex = c.halfDuplex ? 1 : 0;
    const IspResult* r = connect(o);
    ASSERT_EQ(r->status, 1) << r->text;
    ASSERT_EQ(sim.state(), RomState::Command);
    EXPECT_EQ(sim.oscillatorKHz(), 12000u);
    r = qz_read_signature();
    ASSERT_EQ(r->status, 1) << r->text;
    EXPECT_STREQ(r->text, std::to_string(sim.part().partId[0]).c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HalfwayHandshakeTest,
    ::testing::Values(HalfwayCase{"SetupProbeLeftItSynchronized", setupProbe},
                      HalfwayCase{"SetupProbeLeftItSynchronizedHalfDuplex", setupProbe, true},
                      HalfwayCase{"SetupProbeLeftItSynchronizedCrLf", setupProbe, false, true},
                      HalfwayCase{"SetupProbeLeftItSynchronizedCrLfHalfDuplex", setupProbe, true, true},
                      HalfwayCase{"WaitingForTheOscillator", waitingForOscillator},
                      HalfwayCase{"LeftInAReadBack", leftInAReadBack},
                      HalfwayCase{"LeftInAWrite", leftInAWrite},
                      HalfwayCase{"LeftWithEchoOff", leftWithEchoOff},
                      HalfwayCase{"LeftWithEchoOffCrLf", leftWithEchoOff, false, true},
                      HalfwayCase{"SynchronizedComesTwice", doubledSynchronized},
                      HalfwayCase{"SynchronizedComesTwiceCrLf", doubledSynchronized, false, true},
                      HalfwayCase{"ResetMidSessionAnsweringLate", resetMidSession}),
    [](const ::testing::TestParamInfo<HalfwayCase>& i) { return std::string(i.param.name); });

// A part left inside a transfer echoes our sync character and answers
// nothing: the connect goes on to ESC at once. Its only reads that find
// nothing are two looks (for a byte after the echoed sync character, for
// the LF after the held line's end); the short time-out, far longer here,
// is never waited out.
TEST_F(OpsTest, AConnectToAPartLeftInAWriteWaitsOutNoTimeOut)
{
    leftInAWrite(sim);
    porttest::DebugLogFile log;
    ASSERT_TRUE(log.open("qzhalfwaytest"));
    qz::SessionRecord& s = qz::session();
    s.shortTimeoutMs = 30000;
    s.autobaudReadTimeoutMs = 1000; // room for the first echo on a loaded machine
    const IspResult* r = connect(vantrelOptions(sim.slavePath()));
    EXPECT_EQ(r->status, 1) << r->text;
    EXPECT_LE(insteptest::timeOutsIn(log), 2);
    s.debugLog = 0;
    log.remove();
}

// A part whose line never reads "Synchronized" (it echoes one of our sync
// characters in front of it every time) costs a few handshakes, then -3.
TEST(HalfwayHandshake, APartThatNeverTakesOurSynchronizedFailsAfterAFewStarts)
{
    qz::reset_session_slots();
    sim::Pty pty;
    enginetest::ScriptedPart part(pty);
    part.onByte = [](unsigned char c, std::string& answer) {
        if (c != '?')
            return false;
        answer = "Synchronized\r\n?";
        return true;
    };
    part.onLine = [](const std::string&) { return std::string(); };
    part.start();
    const ConnectOptions o = vantrelOptions(pty.slavePath());
    const IspResult* r = qz_connect(&o, QZ_CONNECT_OPTIONS_SIZE);
    EXPECT_EQ(r->status, -3) << r->text;
    EXPECT_EQ(qz_get_comport_handle(), -1);
    part.stop();
    const std::vector<std::string> lines = part.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Synchronized"), 3);
    qz::reset_session_slots();
}

// The converter program's upgrade, on a converter that a failed upgrade left
// in its boot loader and whose setup-mode probe then half-synchronised it:
// the first try programs the part.
TEST_F(OpsTest, FirstUpgradeAfterTheSetupProbeWorks)
{
    setupProbe(sim);
    const std::vector<std::uint8_t> image = firmwareImage(0x8000, 0x1000, 5);
    const std::string hex = hexFile(image);
    const IspResult* r = connect(vantrelOptions(sim.slavePath()));
    ASSERT_EQ(r->status, 1) << r->text;
    r = qz_erase(-2, 0, 1, record, 0, hex.c_str());
    ASSERT_EQ(r->status, 1) << r->text;
    r = qz_program(hex.c_str(), 0, 0, 0, 1, nullptr, nullptr, 0, 0, 0, record, 0);
    ASSERT_EQ(r->status, 1) << r->text;
    r = qz_verify(hex.c_str(), 1, record, 0);
    ASSERT_EQ(r->status, 1) << r->text;
    EXPECT_EQ(qz_reset(1, 0, 1)->status, 1);
    EXPECT_EQ(qz_disconnect()->status, 1);
    EXPECT_EQ(sim.flash(), withVectorChecksum(image));
}

} // namespace
