// The firmware-upgrade driver against a fake library: the exact calls and
// arguments, the connect record byte for byte, each failing step with its
// text, disconnect and single final code.
#include "tests/link/upgrade_fixture.h"

#include "link/consolelog.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace upgradetest;

namespace {

// upgrade() runs the driver once against the fake library. lib.calls records each export called
// with its arguments, and codes records each final code with the busy flag at that moment.
TEST_F(Upgrade, SuccessCallsTheEightExportsInOrderAndEndsWith100)
{
    upgrade();
    EXPECT_EQ(lib.calls, fullSequence());
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].code, 100);
    EXPECT_FALSE(codes[0].busy) << "busy is cleared before the final code";
    EXPECT_FALSE(worker->upgradeRunning());
    // A run that never failed leaves no message at all, not even an empty one.
    EXPECT_TRUE(worker->lastMessage().isNull());
}

// The 1131-byte record is all zeros except these fields: the clock as a double at 0, the port name
// at 8, and three little-endian 32-bit values. For example, 9600 is 0x2580, stored as 80 25 00 00.
TEST_F(Upgrade, ConnectRecordIsTheConvertersLpc11c24ByteForByte)
{
    upgrade();
    std::array<unsigned char, 1131> expected{};
    const double mhz = 12.0;
    std::memcpy(&expected[0], &mhz, 8);
    std::memcpy(&expected[8], kPort, std::strlen(kPort));
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            expected[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(58, 9600);  // baud rate
    put32(62, 4022);  // LPC11C24/301
    put32(91, 9600);  // maximum baud rate
    // 12.0 as a little-endian IEEE 754 double.
    EXPECT_EQ(std::vector<unsigned char>(expected.begin(), expected.begin() + 8),
              (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0x28, 0x40}));
    // Checking the size first keeps the byte loop in range, and the ASSERT inside the loop stops
    // at the first differing offset.
    ASSERT_EQ(lib.connectRecord.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(lib.connectRecord[i], expected[i]) << "offset " << i;
}

struct FailingStep {
    const char* step;
    int status;
    const char* message;
    std::size_t callsBeforeDisconnect; // calls made up to the failing one
    // A connect failure gets no qz_disconnect; every later failing step is followed by one.
    bool disconnected;
};

TEST_F(Upgrade, EachFailingStepLeavesItsTextAndOneFinal1000)
{
    // Statuses 0 and 2 fail their steps just as negative ones do, so neither is taken as success.
    const FailingStep cases[] = {
        {"qz_connect", -2, "connect error(error code:-2)\n", 3, false},
        {"qz_connect", 0, "connect error(error code:0)\n", 3, false},
        {"qz_erase", -18, "erase error(error code:-18)\n", 4, true},
        {"qz_erase", 2, "erase error(error code:2)\n", 4, true},
        {"qz_program", -15, "File error or program error(error code:-15)\n", 5, true},
        {"qz_verify", -17, "Verify error(error code:-17)\n", 6, true},
        {"qz_reset", -7, "Reset error(error code:-7)\n", 7, true},
    };
    for (const FailingStep& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.status));
        // Clearing the statuses first stops the previous case's failing step from also failing
        // this run.
        lib.status.clear();
        lib.status[c.step] = c.status;
        upgrade();
        std::vector<std::string> expected = fullSequence();
        // The full sequence is cut after the failing call. A qz_erase failure keeps 4 calls, then
        // disconnect is added.
        expected.resize(c.callsBeforeDisconnect);
        if (c.disconnected)
            expected.push_back("qz_disconnect()");
        EXPECT_EQ(lib.calls, expected);
        EXPECT_EQ(worker->lastMessage(), QString(c.message));
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].code, 1000);
        EXPECT_FALSE(codes[0].busy);
    }
}

// The fake reports failures from a setter and from disconnect, yet every call still happens and
// the final code is 100.
TEST_F(Upgrade, ResultsOfTheSettersAndOfDisconnectAreNotRead)
{
    lib.status["qz_select_debug_mode"] = -1;
    lib.status["qz_disconnect"] = -7;
    upgrade();
    EXPECT_EQ(lib.calls, fullSequence());
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].code, 100);
}

// lastMessage is only replaced by a new failure, never cleared by a successful run.
TEST_F(Upgrade, FailureTextOutlivesALaterSuccess)
{
    lib.status["qz_verify"] = -17;
    upgrade();
    lib.status.clear();
    upgrade();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].code, 100);
    EXPECT_EQ(worker->lastMessage(), QString("Verify error(error code:-17)\n"));
    // The next failure replaces it.
    lib.status["qz_connect"] = -3;
    upgrade();
    EXPECT_EQ(worker->lastMessage(), QString("connect error(error code:-3)\n"));
}

// The log window names the port and file of every upgrade, then each
// library step it called with the step's status and the library's text.
TEST_F(Upgrade, TheLogNamesThePortAndEachLibraryStepsResult)
{
    // The sink's appends and the test's reads and clears all go through one mutex.
    std::mutex logMutex;
    std::string log;
    setConsoleSink([&](const QString& text) {
        std::lock_guard<std::mutex> lock(logMutex);
        log += text.toStdString();
    });
    const std::string head = "Firmware upgrade: ";
    const std::string target = head + "port " + kPort + ", file " + kFile + "\n";
    const std::string debug = head + "debug log: status 1\n";
    const std::string connect = head + "connect: status 1\n";
    const std::string disconnect = head + "disconnect: status 1\n";
    struct Case {
        const char* name;
        const char* failing;
        int status;
        const char* port;
        std::string expected;
    };
    // Fifty characters is over the 49-character limit, so only the refusal line is logged, not
    // even the port-and-file line.
    const std::string longPort(50, 'p');
    const Case cases[] = {
        {"success", "", 1, kPort,
         target + debug + connect + head + "erase: status 1 (erasing device)\n" + head + "program: status 1\n" +
             head + "verify: status 1\n" + head + "reset: status 1\n" + disconnect},
        {"connect fails", "qz_connect", -2, kPort, target + debug + head + "connect: status -2\n"},
        {"erase fails", "qz_erase", -18, kPort,
         target + debug + connect + head + "erase: status -18 (erasing device)\n" + disconnect},
        {"port refused", "", 1, longPort.c_str(), head + "Port name error(longer than 49 characters)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lib.status.clear();
        // With failing set to "", the status is stored under a key that matches no export, so
        // every step keeps its default status.
        lib.status[c.failing] = c.status;
        lib.texts["qz_erase"] = "(erasing device)\r\n"; // the line ends stay out of the log's line
        {
            std::lock_guard<std::mutex> lock(logMutex);
            log.clear();
        }
        upgrade(c.port);
        std::lock_guard<std::mutex> lock(logMutex);
        EXPECT_EQ(log, c.expected);
    }
    // The sink is reset because it captures the local log and mutex, which no longer exist once
    // the test returns.
    setConsoleSink(ConsoleSink());
}

} // namespace
