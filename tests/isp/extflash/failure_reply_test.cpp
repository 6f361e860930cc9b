// Every word the loader can give in answer to the command in flight is that
// command's answer: a failure word ends the command at once, without a long
// wait, and the next command finds the loader in step.
#include "tests/isp/extflash/extflashfixture.h"

#include <vector>

namespace {

// Far beyond the reply of a loader that answers, even on a loaded machine.
constexpr int kLongTimeoutMs = 10000;

struct FailureWord {
    const char* name;
    int verifyPieces;
    int verifyEnds;
    bool erase;  // an erase of block 1, else a program of four bytes
    int status;  // of that call
    int queries; // the catch-up of the call after it sends (a broken program owes)
};

class FailureReplyTest : public exttest::ExtFlashTest {};

TEST_F(FailureReplyTest, AVerifyFailsTheCommandWithoutALongWaitAndTheNextCallIsInStep)
{
    const FailureWord cases[] = {
        {"a piece and the program's end answered VERIFY", 1, 1, false, -18, 1},
        {"a piece answered VERIFY, the end OK", 1, 0, false, -18, 1},
        {"the program's end answered VERIFY", 0, 1, false, -18, 0},
        {"an erase answered VERIFY, its retry OK", 0, 1, true, 1, 0},
    };
    const std::vector<std::uint8_t> data = {0x12, 0x34, 0x56, 0x78};
    connectLoader();
    qz::session().longTimeoutMs = kLongTimeoutMs;
    const std::string file = writeText("data.hex", sim::loader::hexText(desc.flashStart, data));
    const auto program = [&] { return qz_program(file.c_str(), 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0); };
    for (const FailureWord& c : cases) {
        sim::loader::LoaderFaults f;
        f.verifyPieces = c.verifyPieces;
        f.verifyEnds = c.verifyEnds;
        sim->setFaults(f);
        sim->clearRecords();
        porttest::DebugLogFile log;
        ASSERT_TRUE(log.open("qzfailurereplytest"));
        const IspResult* r = c.erase ? qz_erase(0, 0x2u, 0, nullptr, 0, nullptr) : program();
        EXPECT_EQ(r->status, c.status) << c.name << ": " << r->text;
        if (!c.erase)
            EXPECT_STREQ(r->text, "Operation Failed. (programming - failed to send data to the device)") << c.name;
        // The answer was taken when it came: no wait ran out.
        EXPECT_EQ(exttest::longWaitsRunOut(log.text()), 0) << c.name;
        qz::session().debugLog = 0;
        log.remove();
        EXPECT_EQ(sim->commands().size(), c.erase ? 2u : 1u) << c.name; // only an erase is tried again

        const int before = sim->queries();
        r = program();
        EXPECT_EQ(r->status, 1) << c.name << ": " << r->text;
        EXPECT_EQ(sim->queries() - before, c.queries) << c.name;
        const std::vector<std::uint8_t> flash = sim->flash();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin())) << c.name;
        EXPECT_EQ(sim->conflicts(), 0u) << c.name;
    }
}

} // namespace
