// A line that came before a command was sent answers nothing: a reply the
// loader sent twice, or a line the part sent while idle, is never taken for
// the answer to the next command, which gets its own.
#include "tests/isp/extflash/extflashfixture.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

class UnaskedLineTest : public exttest::ExtFlashTest {
public:
    // Sends `line` unasked and waits until it is on the line.
    void straySends(const std::string& line)
    {
        const std::uint64_t before = sim->bytesSent();
        sim->inject(line);
        for (int i = 0; i < 500 && sim->bytesSent() < before + line.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(sim->bytesSent(), before + line.size());
    }

    void twice()
    {
        sim::loader::LoaderFaults f;
        f.duplicatedReplies = 1;
        sim->setFaults(f);
    }
};

struct Unasked {
    const char* name;
    std::function<void(UnaskedLineTest&)> beforeErase;
    std::function<void(UnaskedLineTest&)> beforeProgram;
};

void nothing(UnaskedLineTest&) {}

TEST_F(UnaskedLineTest, TheNextCommandTakesItsOwnReply)
{
    const Unasked cases[] = {
        {"the erase's OK twice", [](UnaskedLineTest& t) { t.twice(); }, nothing},
        {"a piece's PROGOK twice", nothing, [](UnaskedLineTest& t) { t.twice(); }},
        {"a stray OK before the erase", [](UnaskedLineTest& t) { t.straySends("OK\r\n"); }, nothing},
        {"a stray OK before the program", nothing, [](UnaskedLineTest& t) { t.straySends("OK\r\n"); }},
        {"a stray BOOT before the program", nothing, [](UnaskedLineTest& t) { t.straySends("BOOT\r\n"); }},
    };
    const std::vector<std::uint8_t> data = {0x12, 0x34, 0x56, 0x78};
    for (const Unasked& c : cases) {
        connectLoader();
        sim->setFlash(std::vector<std::uint8_t>(flashSize(), 0x00));
        const std::string file = writeText("data.hex", sim::loader::hexText(desc.flashStart, data));
        c.beforeErase(*this);
        const IspResult* r = qz_erase(0, 0x1u, 0, nullptr, 0, nullptr);
        EXPECT_EQ(r->status, 1) << c.name << ": " << r->text;
        c.beforeProgram(*this);
        r = qz_program(file.c_str(), 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0);
        EXPECT_EQ(r->status, 1) << c.name << ": " << r->text;
        const std::vector<std::uint8_t> f = sim->flash();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), f.begin())) << c.name;
        EXPECT_EQ(f[data.size()], 0xFF) << c.name; // the erase was done, not taken as done
        EXPECT_EQ(sim->conflicts(), 0u) << c.name;
    }
}

} // namespace
