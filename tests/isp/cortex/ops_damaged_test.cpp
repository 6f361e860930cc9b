// Lines damaged on their way: an echo one byte off, a transfer's line the
// part got damaged, a checksum line that is no number, a reply code flipped
// or doubled. A damaged line in the place of the one awaited is that line:
// no call waits out a time-out for it, a "G" goes to the part once, and no
// call gives a value the part did not give.
#include "tests/isp/cortex/unaskedfixture.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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

// Programs 256 bytes into the blank sector 3 (UU lines of "W"), and checks
// the part holds them when the call succeeded.
int programSector3(InStepFixture& t)
{
    std::vector<std::uint8_t> data(4 * kSector, 0xFF);
    for (std::size_t i = 0; i < 0x100; ++i)
        data[3 * kSector + i] = static_cast<std::uint8_t>(i * 5 + 1);
    const IspResult* r = qz_program(t.hexFile(data).c_str(), 0, 0, 0, 1, nullptr, nullptr, 0, 0, 0, nullptr, 0);
    if (r->status == 1) {
        const std::vector<std::uint8_t> f = t.sim.flash();
        EXPECT_TRUE(std::equal(data.begin() + 3 * kSector, data.begin() + 3 * kSector + 0x100,
                               f.begin() + 3 * kSector));
    }
    return r->status;
}

using DamagedLineTest = UnaskedTest;

// A read of 64 bytes answers "0", two UU lines and the checksum line (line
// 4); the host then sends "OK". Data lines of 45 bytes start with "M"; a
// byte that comes as CR ('M' or 'O' with a bit flipped) splits a line.
const UnaskedTest::Case kDamagedInPlace[] = {
    {"checksum line of R that is no number",
     [](sim::LpcFaults& f) { f.lineFaults.push_back(flipped("R", 4, 0, 0x40)); }, readBuffer},
    {"echo of the host's OK after an R block",
     [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("OK", 1, 0x01)); }, readBuffer},
    {"echo of the host's OK split", [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("OK", 0, 0x42)); },
     readBuffer},
    {"echo of the host's RESEND",
     [](sim::LpcFaults& f) {
         f.corruptReadChecksums = 1;
         f.echoFlips.push_back(echoFlip("RESEND", 2, 0x01));
     },
     readBuffer},
    {"echo of a UU data line of W",
     [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("M", 10, 0x01)); }, programSector3},
    {"echo of a UU data line of W split",
     [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("M", 0, 0x40)); }, programSector3},
    {"echo of the checksum line of W",
     [](sim::LpcFaults& f) {
         sim::EchoFlip e = echoFlip("", 0, 0x01);
         e.checksumOnly = true;
         f.echoFlips.push_back(e);
     },
     programSector3},
    {"UU data line of W that the part got damaged",
     [](sim::LpcFaults& f) {
         sim::InputFlip in = inputFlip("M", 10, 0x01);
         in.dataPhase = true;
         f.inputFlips.push_back(in);
     },
     programSector3},
    {"echo of the vector map's G", [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("G 26", 2, 0x01)); },
     blankCheckSector0},
};

TEST_F(DamagedLineTest, ALineDamagedInItsPlaceCostsNoTimeOut)
{
    expectEachAnsweredAtOnce(kDamagedInPlace);
}

TEST_F(DamagedLineTest, ALineDamagedInItsPlaceCostsNoTimeOutInHalfDuplex)
{
    halfDuplex = true;
    expectEachAnsweredAtOnce(kDamagedInPlace);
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

// The image of an upgrade: code in sector 0 (the vector map's) and in
// sector 3, sectors 1 and 2 blank.
std::vector<std::uint8_t> upgradeImage()
{
    std::vector<std::uint8_t> data(4 * kSector, 0xFF);
    for (std::size_t i = 0; i < 0x400; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        data[3 * kSector + i] = static_cast<std::uint8_t>(i * 3 + 9);
    }
    return withVectorChecksum(data);
}

// Erase (sectors 0 to 3, or the whole bank), program and verify, as an
// upgrade runs them; the flash then holds the file exactly.
int upgrade(InStepFixture& t, int eraseMode)
{
    const std::vector<std::uint8_t> data = upgradeImage();
    const std::string file = t.hexFile(data);
    const IspResult* r = qz_erase(eraseMode, 0x0F, 1, nullptr, 0, file.c_str());
    if (r->status == 1)
        r = qz_program(file.c_str(), 0, 0, 0, 1, nullptr, nullptr, 0, 0, 0, nullptr, 0);
    if (r->status == 1)
        r = qz_verify(file.c_str(), 1, nullptr, 0);
    const std::vector<std::uint8_t> f = t.sim.flash();
    if (r->status == 1) {
        EXPECT_TRUE(std::equal(data.begin(), data.end(), f.begin()));
    }
    // The fault struck.
    EXPECT_TRUE(t.sim.faults().echoFlips.empty());
    EXPECT_TRUE(t.sim.faults().inputFlips.empty());
    return r->status;
}

int upgradeBySectors(InStepFixture& t)
{
    return upgrade(t, 0);
}

int upgradeWholeBank(InStepFixture& t)
{
    return upgrade(t, -3);
}

// Blocks go from the top down: "C 12288" is the first copy, "C 0" (sector 0)
// the last. A damaged echo may hide a command the part carried out; a
// command the part got damaged was refused. Either way the upgrade ends
// with the flash exact and no time-out waited out.
const UnaskedTest::Case kDamagedCopyOrErase[] = {
    {"echo of the first copy damaged",
     [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("C 12288", 3, 0x01)); }, upgradeBySectors},
    {"echo of the copy into sector 0 damaged in a number",
     [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("C 0 ", 2, 0x01)); }, upgradeBySectors},
    {"echo of the copy into sector 0 damaged in its letter",
     [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("C 0 ", 0, 0x01)); }, upgradeWholeBank},
    {"copy into sector 0 that the part got damaged",
     [](sim::LpcFaults& f) { f.inputFlips.push_back(inputFlip("C 0 ", 2, 0x01)); }, upgradeBySectors},
    {"first copy that the part got damaged",
     [](sim::LpcFaults& f) { f.inputFlips.push_back(inputFlip("C 12288", 3, 0x01)); }, upgradeWholeBank},
    {"echo of a sector's erase damaged",
     [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("E 0 0", 2, 0x01)); }, upgradeBySectors},
    {"sector's erase that the part got damaged",
     [](sim::LpcFaults& f) { f.inputFlips.push_back(inputFlip("E 1 1", 2, 0x01)); }, upgradeBySectors},
    {"echo of the whole bank's erase damaged",
     [](sim::LpcFaults& f) { f.echoFlips.push_back(echoFlip("E 0 7", 4, 0x01)); }, upgradeWholeBank},
    {"whole bank's erase that the part got damaged",
     [](sim::LpcFaults& f) { f.inputFlips.push_back(inputFlip("E 0 7", 4, 0x01)); }, upgradeWholeBank},
};

TEST_F(DamagedLineTest, ACopyOrEraseWhoseEchoCameDamagedLeavesTheFlashExact)
{
    expectEachAnsweredAtOnce(kDamagedCopyOrErase);
}

TEST_F(DamagedLineTest, ACopyOrEraseWhoseEchoCameDamagedLeavesTheFlashExactInHalfDuplex)
{
    halfDuplex = true;
    expectEachAnsweredAtOnce(kDamagedCopyOrErase);
}

// The part got the copy with another source address (the RAM buffer at
// 0x10000300 read as 0x10000364), carried it out and answered "0": the
// flash does not hold the file, and the program says so.
TEST_F(DamagedLineTest, ACopyThePartGotAsAnotherIsNoSuccess)
{
    begin();
    ASSERT_EQ(qz_erase(-3, 0, 1, nullptr, 0, "")->status, 1);
    addFaults([](sim::LpcFaults& f) { f.inputFlips.push_back(inputFlip("C 0 268436224", 10, 0x01)); });
    useTimeout(kSureMs);
    const std::vector<std::uint8_t> data = upgradeImage();
    const IspResult* r = qz_program(hexFile(data).c_str(), 0, 0, 0, 1, nullptr, nullptr, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(r->status, -18) << r->text;
    const std::vector<std::string> commands = sim.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "C 0 268436324 1024"), commands.end());
    expectInStep("a copy from another source");
}

// A reply code doubled, or an "8" that came as "0" with the offset and the
// word behind it, or a data line doubled: no call gives a value the part
// did not give. The query is asked once more and gives the part's.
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
        {"offset line of a blank check doubled", lineFault("I 1 1", 2, LineAction::Twice), blankCheckSector1},
        {"0 of a blank sector's check doubled", lineFault("I 3 3", 1, LineAction::Twice),
         [](InStepFixture& t) { return blankCheck(t, 3 * kSector); }},
        {"0 of J doubled", lineFault("J", 1, LineAction::Twice), readSignature},
        {"0 of K doubled", lineFault("K", 1, LineAction::Twice), bootCodeVersion},
        {"0 of N doubled", lineFault("N", 1, LineAction::Twice), serialNumber},
        {"last word of N doubled", lineFault("N", 5, LineAction::Twice), serialNumber},
    };
    for (const ValueCase& c : cases) {
        begin();
        strike(c.fault);
        useTimeout(kSureMs);
        EXPECT_EQ(c.call(*this), 1) << c.name;
        expectInStep(c.name);
        qz_disconnect();
    }
}

// LPC810 (raw bytes for "R", 1 KiB sectors): a doubled "0" in front of the
// raw bytes is no data, data that itself starts with "0" CR LF is kept as it
// is, and stray bytes behind such data are no data either.
class DamagedBinaryReadTest : public UnaskedTest {
protected:
    DamagedBinaryReadTest() : UnaskedTest(sim::lpc::lpc810()) {}

    // A session whose flash at 0x400 starts with `front`.
    void beginWith(const std::vector<std::uint8_t>& front)
    {
        begin(false, 20000);
        qz_disconnect();
        sim.stop();
        std::copy(front.begin(), front.end(), image.begin() + 0x400);
        sim.setFaults({});
        sim.setFlash(image);
        sim.enterIsp();
        ASSERT_TRUE(sim.start());
        ConnectOptions o = vantrelOptions(sim.slavePath());
        o.device_id = 20000;
        ASSERT_EQ(connect(o)->status, 1);
        useTimeout(kSureMs);
    }

    void expectReadBack(const char* what)
    {
        std::vector<std::uint8_t> back(0x40);
        const IspResult* r = qz_read_data_to_buffer(0x400, 0x43F, back.data(), nullptr, 0);
        EXPECT_EQ(r->status, 1) << what << ": " << r->text;
        const std::vector<std::uint8_t> f = sim.flash();
        EXPECT_EQ(back, std::vector<std::uint8_t>(f.begin() + 0x400, f.begin() + 0x440)) << what;
        EXPECT_EQ(readSignature(*this), 1) << what;
        qz_disconnect();
    }
};

TEST_F(DamagedBinaryReadTest, ADoubledReplyCodeInFrontOfTheDataIsNoData)
{
    const std::vector<std::uint8_t> zeroLine = {'0', '\r', '\n', 0x44};
    beginWith(zeroLine);
    expectReadBack("data starting 0 CR LF");

    beginWith(zeroLine);
    strike(lineFault("R", 1, LineAction::Twice));
    expectReadBack("data starting 0 CR LF, the 0 of R doubled");

    beginWith({0x11, 0x22, 0x33, 0x44});
    strike(lineFault("R", 1, LineAction::Twice));
    expectReadBack("the 0 of R doubled");
}

// Data that starts with "0" CR LF and has bytes behind it reads two ways:
// the part is asked again, and only an answer that reads one way is taken.
// With stray bytes behind every answer the read gives the true bytes or
// fails.
TEST_F(DamagedBinaryReadTest, DataThatReadsTwoWaysIsAskedAgain)
{
    const std::vector<std::uint8_t> zeroLine = {'0', '\r', '\n', 0x44};
    const struct {
        const char* name;
        int tails;
    } cases[] = {
        {"stray bytes behind the first answer", 1},
        {"stray bytes behind the word asked again too", 2},
        {"stray bytes behind the chunk asked again too", 3},
    };
    for (const auto& c : cases) {
        beginWith(zeroLine);
        sim::LpcFaults f = sim.faults();
        f.rawReadTails = c.tails;
        sim.setFaults(f);
        expectReadBack(c.name);
    }

    beginWith(zeroLine);
    sim::LpcFaults f = sim.faults();
    f.rawReadTails = 100;
    sim.setFaults(f);
    std::vector<std::uint8_t> back(0x40);
    const int status = qz_read_data_to_buffer(0x400, 0x43F, back.data(), nullptr, 0)->status;
    if (status == 1) {
        const std::vector<std::uint8_t> f = sim.flash();
        EXPECT_EQ(back, std::vector<std::uint8_t>(f.begin() + 0x400, f.begin() + 0x440));
    } else {
        EXPECT_EQ(status, -18);
    }
    qz_disconnect();
}

// Data that starts like a reply line, met by stray bytes and doubled codes
// wherever they may come: the read gives the part's true bytes, or (where
// stray bytes come behind every answer) fails; it never gives other bytes
// and never waits out a time-out.
TEST_F(DamagedBinaryReadTest, DataThatStartsLikeAReplyIsNeverReadShifted)
{
    std::vector<std::uint8_t> zeroLines(900);
    for (std::size_t i = 0; i < zeroLines.size(); ++i)
        zeroLines[i] = static_cast<std::uint8_t>("0\r\n"[i % 3]);
    const std::vector<std::uint8_t> zeroLine = {'0', '\r', '\n', 0x44, 0x55, 0x66, 0x77, 0x88};
    // The `skip`th "R" after the connect has its "0" doubled.
    const auto doubled = [](int skip) {
        sim::LineFault d = lineFault("R", 1, LineAction::Twice);
        d.skip = skip;
        return d;
    };
    const auto tails = [](int count, int after) {
        return [=](sim::LpcFaults& f) {
            f.rawReadTails = count;
            f.rawReadTailsAfter = after;
        };
    };
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& front;
        std::uint32_t first, last;
        std::function<void(sim::LpcFaults&)> fault;
        bool mayFail;
    } cases[] = {
        {"a doubled 0 and stray bytes behind the same answer", zeroLine, 0x400, 0x43F,
         [&](sim::LpcFaults& f) {
             f.lineFaults.push_back(doubled(0));
             f.rawReadTails = 1;
         },
         false},
        {"stray bytes behind the word asked again only", zeroLine, 0x400, 0x43F,
         [&](sim::LpcFaults& f) {
             f.lineFaults.push_back(doubled(0));
             tails(1, 1)(f);
         },
         false},
        {"the word asked again has its 0 doubled", zeroLine, 0x400, 0x43F,
         [&](sim::LpcFaults& f) {
             f.lineFaults.push_back(doubled(1));
             f.rawReadTails = 1;
         },
         false},
        {"the 0 doubled twice over", zeroLine, 0x400, 0x43F,
         [&](sim::LpcFaults& f) {
             f.lineFaults.push_back(doubled(0));
             f.lineFaults.push_back(doubled(0));
         },
         false},
        {"more stray bytes than a reply line", zeroLine, 0x400, 0x43F,
         [&](sim::LpcFaults& f) {
             f.rawReadTails = 1;
             f.rawReadTail = "\x11\x22\x33\x44\x55\x66\x77";
         },
         false},
        {"stray bytes that read as a reply line", zeroLine, 0x400, 0x43F,
         [&](sim::LpcFaults& f) {
             f.rawReadTails = 2;
             f.rawReadTail = "0\r\n";
         },
         false},
        {"all 0 CR LF, stray bytes behind the chunk", zeroLines, 0x400, 0x783, tails(1, 0), false},
        {"all 0 CR LF, the 0 doubled", zeroLines, 0x400, 0x783,
         [&](sim::LpcFaults& f) { f.lineFaults.push_back(doubled(0)); }, false},
        {"all 0 CR LF, the 0 of the word asked again doubled", zeroLines, 0x400, 0x783,
         [&](sim::LpcFaults& f) {
             f.rawReadTails = 1;
             f.lineFaults.push_back(doubled(1));
         },
         false},
        {"all 0 CR LF, stray bytes behind every answer", zeroLines, 0x400, 0x783, tails(100, 0), true},
        {"a range of 2 bytes, stray bytes behind", zeroLine, 0x400, 0x401, tails(1, 0), false},
        {"a range of 2 bytes, the 0 doubled", zeroLine, 0x400, 0x401,
         [&](sim::LpcFaults& f) { f.lineFaults.push_back(doubled(0)); }, false},
        {"a range of 3 bytes off the word, stray bytes behind", zeroLine, 0x401, 0x403, tails(2, 0), false},
        {"an end off the word, stray bytes behind", zeroLines, 0x400, 0x436, tails(2, 0), false},
        {"an end off the word, stray bytes behind every answer", zeroLines, 0x400, 0x436, tails(100, 0), true},
    };
    for (const auto& c : cases) {
        beginWith(c.front);
        addFaults(c.fault);
        const int before = timeOuts();
        std::vector<std::uint8_t> back(c.last - c.first + 1);
        const IspResult* r = qz_read_data_to_buffer(c.first, c.last, back.data(), nullptr, 0);
        const std::vector<std::uint8_t> f = sim.flash();
        if (r->status == 1 || !c.mayFail) {
            EXPECT_EQ(r->status, 1) << c.name << ": " << r->text;
            EXPECT_EQ(back, std::vector<std::uint8_t>(f.begin() + c.first, f.begin() + c.last + 1)) << c.name;
        } else {
            EXPECT_EQ(r->status, -18) << c.name;
        }
        EXPECT_EQ(timeOuts(), before) << c.name << ": the read waited out a time-out";
        // The faults struck.
        EXPECT_TRUE(sim.faults().lineFaults.empty()) << c.name;
        EXPECT_TRUE(sim.faults().rawReadTails == 0 || sim.faults().rawReadTails > 90) << c.name;
        sim.setFaults({});
        EXPECT_EQ(readSignature(*this), 1) << c.name;
        qz_disconnect();
    }
}

class DamagedLineCrLfTest : public UnaskedTest {
protected:
    DamagedLineCrLfTest() : UnaskedTest(sim::lpc::lpc4357()) {}
};

// An LPC4357 (CR LF line ends, two id words): the second id word doubled.
TEST_F(DamagedLineCrLfTest, AnIdWordDoubledGivesNoOtherValue)
{
    begin(false, sim.part().deviceNumber);
    strike(lineFault("J", 3, LineAction::Twice));
    useTimeout(kSureMs);
    EXPECT_EQ(readSignature(*this), 1);
}

} // namespace
