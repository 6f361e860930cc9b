// A loader that takes longer than the long time-out: its late reply answers
// only the command it was meant for, never a retry of another one or the
// next command.
#include "tests/isp/extflash/extflashfixture.h"

#include <atomic>
#include <chrono>
#include <vector>

namespace {

using sim::loader::LoaderCommand;

// Every erase outlasts the long time-out, yet comes well within the five
// catch-up waits that follow it.
constexpr int kLongTimeoutMs = 400;
constexpr auto kEraseTime = std::chrono::milliseconds(1000);
// Long enough for any late line once the test no longer plays a slow part.
constexpr int kRoomyTimeoutMs = 10000;

sim::LoaderSim* g_sim = nullptr;

// From block 3 on, every erase is refused.
int refuseFromBlock3(int event, int value, int, int)
{
    if (event == 1 && value == 3)
        g_sim->setFaults({1000, 0, 0, false});
    return 1;
}

class LateReplyTest : public exttest::ExtFlashTest {
protected:
    void connectSlowLoader()
    {
        connectLoader();
        g_sim = sim.get();
        sim->setEraseTime(kEraseTime);
        qz::session().longTimeoutMs = kLongTimeoutMs;
    }

    // Programs four bytes at the flash start under a roomy time-out.
    void programData()
    {
        sim->setFaults({});
        qz::session().longTimeoutMs = kRoomyTimeoutMs;
        const std::vector<std::uint8_t> data = {0x12, 0x34, 0x56, 0x78};
        const std::string file = writeText("data.hex", sim::loader::hexText(desc.flashStart, data));
        const IspResult* r = qz_program(file.c_str(), 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0);
        ASSERT_EQ(r->status, 1) << r->text;
        const std::vector<std::uint8_t> f = sim->flash();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), f.begin()));
    }

    int commandsOf(std::uint8_t op) const
    {
        int n = 0;
        for (const LoaderCommand& c : sim->commands())
            n += c.op == op;
        return n;
    }
};

TEST_F(LateReplyTest, ASlowBlockEraseIsNotAnsweredByTheOneBefore)
{
    connectSlowLoader();
    const IspResult* r = qz_erase(0, 0xAu, 0, refuseFromBlock3, 0, nullptr); // blocks 1 and 3
    EXPECT_EQ(r->status, -18);
    EXPECT_STREQ(r->text, "Operation Failed. (Failed to erase block 3.)");
    // Block 1's late "OK" answered block 1, which was sent only once.
    const std::vector<LoaderCommand> c = sim->commands();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0].address, desc.flashStart + desc.eraseBlockSize);
    EXPECT_TRUE(c[0].accepted);
    for (std::size_t i = 1; i < c.size(); ++i)
        EXPECT_EQ(c[i].address, desc.flashStart + 3 * desc.eraseBlockSize) << i;
    // The refusal still owed to the last try does not answer the program.
    programData();
}

TEST_F(LateReplyTest, AReplyThatComesAfterTheNameAnswersOnlyItsOwnBlock)
{
    connectSlowLoader();
    sim::loader::LoaderFaults late;
    late.lateReplies = 1; // block 1's "OK" follows the name that answers the query
    sim->setFaults(late);
    const IspResult* r = qz_erase(0, 0xAu, 0, refuseFromBlock3, 0, nullptr); // blocks 1 and 3
    EXPECT_EQ(r->status, -18);
    EXPECT_STREQ(r->text, "Operation Failed. (Failed to erase block 3.)");
    const std::vector<LoaderCommand> c = sim->commands();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0].address, desc.flashStart + desc.eraseBlockSize);
    for (std::size_t i = 1; i < c.size(); ++i) {
        EXPECT_EQ(c[i].address, desc.flashStart + 3 * desc.eraseBlockSize) << i;
        EXPECT_FALSE(c[i].accepted) << i;
    }
    programData();
}

TEST_F(LateReplyTest, ALateVerifyRefusesItsOwnBlockAndTheRetryIsSent)
{
    connectLoader();
    qz::session().longTimeoutMs = 3000; // room for the name on a loaded machine
    sim::loader::LoaderFaults f;
    f.lateReplies = 1; // block 1's "VERIFY" follows the name that answers the query
    f.verifyEnds = 1;
    sim->setFaults(f);
    const IspResult* r = qz_erase(0, 0x2u, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r->status, 1) << r->text;
    // Not taken for success: the block was sent again.
    const std::vector<LoaderCommand> c = sim->commands();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_FALSE(c[0].accepted);
    EXPECT_TRUE(c[1].accepted);
    programData();
}

struct LostOnTheLine {
    const char* name;
    int lostQueries;
    int spoiledNames;
};

TEST_F(LateReplyTest, ALostQueryOrNameCostsOneTryNotTheSession)
{
    connectSlowLoader();
    const LostOnTheLine cases[] = {{"the query", 1, 0}, {"a byte of the name", 0, 1}};
    int block = 1;
    for (const LostOnTheLine& l : cases) {
        sim::loader::LoaderFaults f;
        f.lostQueries = l.lostQueries;
        f.spoiledNames = l.spoiledNames;
        sim->setFaults(f);
        sim->clearRecords();
        const IspResult* r = qz_erase(0, 1u << block, 0, nullptr, 0, nullptr);
        EXPECT_EQ(r->status, 1) << l.name << ": " << r->text;
        const std::vector<LoaderCommand> c = sim->commands();
        ASSERT_EQ(c.size(), 1u) << l.name; // the late "OK" answered it: sent once
        EXPECT_EQ(c[0].address, desc.flashStart + block * desc.eraseBlockSize) << l.name;
        ++block;
    }
    programData();
}

TEST_F(LateReplyTest, ALineThatIsNoReplyLeavesNothingForTheNextCommand)
{
    connectLoader();
    sim::loader::LoaderFaults noise;
    noise.noisyReplies = 1; // noise ahead of block 1's "OK"
    sim->setFaults(noise);
    const IspResult* r = qz_erase(0, 0x2u, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r->status, 1) << r->text;
    sim->setFaults({1000, 0, 0, false}); // from now on every erase is refused
    r = qz_erase(0, 0x4u, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r->status, -18);
    EXPECT_STREQ(r->text, "Operation Failed. (Failed to erase block 2.)");
    programData();
}

TEST_F(LateReplyTest, AReplyLostForGoodCostsItsTryOneLongWaitAndTheRetrySucceeds)
{
    connectLoader();
    qz::session().longTimeoutMs = 3000; // room for the name on a loaded machine
    qz::session().shortTimeoutMs = 300;
    porttest::DebugLogFile log;
    ASSERT_TRUE(log.open("qzlatereplytest"));
    sim::loader::LoaderFaults lost;
    lost.lostReplies = 1; // block 1's "OK" never comes
    sim->setFaults(lost);
    const IspResult* r = qz_erase(0, 0x2u, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r->status, 1) << r->text;
    EXPECT_EQ(commandsOf(2), 2);
    // The loader's name shows it idle: the catch-up does not wait out the
    // rest of a long time-out for the lost reply on top of the first try's.
    EXPECT_EQ(exttest::longWaitsRunOut(log.text()), 1);
    qz::session().debugLog = 0;
    log.remove();
    qz::session().shortTimeoutMs = qz::kDefaultShortTimeoutMs;
    programData();
}

TEST_F(LateReplyTest, ASlowWholeEraseIsSentOnceAndLeavesTheLineToTheProgram)
{
    connectSlowLoader();
    sim->setFlash(std::vector<std::uint8_t>(flashSize(), 0x00));
    const IspResult* r = qz_erase(-3, 0, 0, nullptr, 0, nullptr);
    ASSERT_EQ(r->status, 1) << r->text;
    EXPECT_EQ(commandsOf(1), 1);
    programData();
    const std::vector<std::uint8_t> f = sim->flash();
    EXPECT_TRUE(std::all_of(f.begin() + 4, f.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

// A callback that lets the erase go on until its Nth call.
std::atomic<int> g_calls{0};
int g_cancelOnCall = 0;

int cancelOnCall(int, int, int, int)
{
    return ++g_calls < g_cancelOnCall ? 1 : 0;
}

struct CancelCase {
    const char* name;
    int mode;
    unsigned mask;
    int cancelOnCall; // 1 announces the erase, 2 comes before the catch-up query
    int queries;      // sent to the loader by the erase
};

// A cancel while a slow erase outlasts its try is taken before the next
// query, or after one short time-out of the wait that follows a query: no
// further query goes out, and the erase's late reply answers nothing else.
TEST_F(LateReplyTest, ACancelDuringTheCatchUpSendsNoFurtherQuery)
{
    const CancelCase cases[] = {
        {"a block, before the catch-up query", 0, 0x2u, 2, 0},
        {"a block, while the catch-up waits", 0, 0x2u, 3, 1},
        {"the whole flash, before the catch-up query", -3, 0, 2, 0},
    };
    connectLoader();
    // Well beyond a try and one short time-out of its catch-up.
    sim->setEraseTime(std::chrono::milliseconds(2500));
    for (const CancelCase& c : cases) {
        qz::session().longTimeoutMs = 500;
        qz::session().shortTimeoutMs = 200;
        g_calls = 0;
        g_cancelOnCall = c.cancelOnCall;
        const int before = sim->queries();
        const IspResult* r = qz_erase(c.mode, c.mask, 0, cancelOnCall, 0, nullptr);
        EXPECT_EQ(r->status, -20) << c.name << ": " << r->text;
        EXPECT_EQ(g_calls.load(), c.cancelOnCall) << c.name;
        EXPECT_EQ(commandsOf(c.mode == -3 ? 1 : 2), 1) << c.name;
        qz::session().shortTimeoutMs = qz::kDefaultShortTimeoutMs;
        programData(); // its own catch-up sends one query
        EXPECT_EQ(sim->queries() - before, c.queries + 1) << c.name;
        sim->clearRecords();
    }
}

} // namespace
