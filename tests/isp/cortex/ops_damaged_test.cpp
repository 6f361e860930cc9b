// Lines damaged on their way: an echo one byte off, a transfer's line the
// part got damaged, a checksum line that is no number, a reply code flipped
// or doubled. A damaged line in the place of the one awaited is that line:
// no call waits out a time-out for it, a "G" goes to the part once, and no
// call gives a value the part did not give.
#include "tests/isp/cortex/unaskedfixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace insteptest;
using sim::LineAction;
using sim::LineFault;
using sim::lpc::RomState;

namespace {

sim::EchoFlip echoFlip(const std::string& line, std::size_t at, std::uint8_t mask)
{
    return sim::EchoFlip{line, at, mask};
}

LineFault flipped(const std::string& command, int line, int at, std::uint8_t mask)
{
    LineFault f = lineFault(command, line, LineAction::Flip);
    f.flipAt = at;
    f.flipMask = mask;
    return f;
}

int bootCodeVersion(InStepFixture& t)
{
    const IspResult* r = qz_bootloader_version();
    if (r->status == 1) {
        const sim::lpc::PartInfo& p = t.sim.part();
        EXPECT_EQ(std::string(r->text), std::to_string(p.bootMajor) + "." + std::to_string(p.bootMinor));
    }
    return r->status;
}

int serialNumber(InStepFixture& t)
{
    const IspResult* r = qz_serial_number();
    if (r->status == 1) {
        const auto& s = t.sim.part().serial;
        EXPECT_EQ(std::string(r->text), std::to_string(s[0]) + " " + std::to_string(s[1]) + " " +
                                            std::to_string(s[2]) + " " + std::to_string(s[3]));
    }
    return r->status;
}

class DamagedLineTest : public UnaskedTest {
protected:
    // Programs 256 bytes into the blank sector 3 (UU lines of "W"), and
    // checks the part holds them when the call succeeded.
    int programSector3()
    {
        std::vector<std::uint8_t> data(4 * kSector, 0xFF);
        for (std::size_t i = 0; i < 0x100; ++i)
            data[3 * kSector + i] = static_cast<std::uint8_t>(i * 5 + 1);
        const IspResult* r =
            qz_program(hexFile(data).c_str(), 0, 0, 0, 1, nullptr, nullptr, 0, 0, 0, nullptr, 0);
        if (r->status == 1) {
            const std::vector<std::uint8_t> f = sim.flash();
            EXPECT_TRUE(std::equal(data.begin() + 3 * kSector, data.begin() + 3 * kSector + 0x100,
                                   f.begin() + 3 * kSector));
        }
        return r->status;
    }
};

// A read of 64 bytes answers "0", two UU lines and the checksum line (line
// 4); the host then sends "OK". Data lines of 45 bytes start with "M".
TEST_F(DamagedLineTest, ALineDamagedInItsPlaceCostsNoTimeOut)
{
    auto program = [this](InStepFixture&) { return programSector3(); };
    const Case cases[] = {
        {"checksum line of R that is no number",
         [](sim::LpcFaults& f) { f.lineFaults.push_back(flipped("R", 4, 0, 0x40)); }, readBuffer},
        {"echo of the host's OK after an R block",
         [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("OK", 1, 0x01)); }, readBuffer},
        {"echo of a UU data line of W",
         [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("M", 10, 0x01)); }, program},
        {"UU data line of W that the part got damaged",
         [](sim::LpcFaults& f) {
             sim::InputFlip in = inputFlip("M", 10, 0x01);
             in.dataPhase = true;
             f.inputFlips.push_back(in);
         },
         program},
        {"echo of the vector map's G",
         [](sim::LpcFaults& f) { f.lineFaults.push_back(flipped("G", 0, 2, 0x01)); }, blankCheckSector0},
    };
    expectEachAnsweredAtOnce(cases);
}

// The part got "G 0 T" whole and runs the program; only its echo came back
// damaged. The "G" is not sent again.
TEST_F(DamagedLineTest, AGoWhoseEchoCameDamagedGoesOnce)
{
    begin();
    strike(flipped("G 0 ", 0, 2, 0x01));
    useTimeout(kSureMs);
    const int before = timeOuts();
    const IspResult* r = qz_reset(1, 0, 1);
    EXPECT_EQ(r->status, 1) << r->text;
    EXPECT_EQ(timeOuts(), before);
    EXPECT_TRUE(sim.waitForState(RomState::Running));
    const std::vector<std::string> commands = sim.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "G 0 T"), 1);
}

// A reply code doubled, or an "8" that came as "0" with the offset and the
// word behind it: the call gives no value the part did not give (J, tried
// again, gives the right one), and the calls after it are in step.
TEST_F(DamagedLineTest, AValueIsTakenOnlyFromAWholeAnswer)
{
    struct ValueCase {
        const char* name;
        LineFault fault;
        int (*call)(InStepFixture&);
    };
    const ValueCase cases[] = {
        {"8 of a blank check flipped to 0", lineFault("I 1 1", 1, LineAction::Flip), blankCheckSector1},
        {"8 of a blank check doubled", lineFault("I 1 1", 1, LineAction::Twice), blankCheckSector1},
        {"0 of J doubled", lineFault("J", 1, LineAction::Twice), readSignature},
        {"0 of K doubled", lineFault("K", 1, LineAction::Twice), bootCodeVersion},
        {"0 of N doubled", lineFault("N", 1, LineAction::Twice), serialNumber},
    };
    for (const ValueCase& c : cases) {
        begin();
        strike(c.fault);
        useTimeout(kSureMs);
        c.call(*this);
        expectInStep(c.name);
        qz_disconnect();
    }
    begin();
    strike(lineFault("J", 1, LineAction::Twice));
    useTimeout(kSureMs);
    EXPECT_EQ(readSignature(*this), 1) << "J is tried again";
}

} // namespace
