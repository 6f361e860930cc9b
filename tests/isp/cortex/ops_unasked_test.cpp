// Lines nobody asked for and commands the part got damaged: a stray or
// doubled line, the echo of our own ESC (late, as a busy part sends it), an
// ESC garbled on its way that leaves junk in the part's line, a flipped byte
// of a command. None of them fails a call on a part that answers or costs it
// a time-out, and the calls after them are in step. A blank check whose
// answer goes on after the value was taken reports no value.
#include "tests/isp/cortex/unaskedfixture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace insteptest;
using sim::LineAction;
using sim::LineFault;

namespace {

// A read of 64 bytes answers "0", two UU lines and the checksum line; a
// blank check of a sector with data "8", the offset and the word.
TEST_F(UnaskedTest, ALineNobodyAskedForCostsNoCall)
{
    const Case cases[] = {
        {"stray 0 in front of the vector map's echo",
         [](sim::LpcFaults& f) { f.lineFaults.push_back(strayLine("W", 0, "0")); }, blankCheckSector0},
        {"stray boot message in front of an echo",
         [](sim::LpcFaults& f) { f.lineFaults.push_back(strayLine("I 1 1", 0, "LPC boot")); },
         blankCheckSector1},
        {"doubled echo", [](sim::LpcFaults& f) { f.lineFaults.push_back(lineFault("I 1 1", 0, LineAction::Twice)); },
         blankCheckSector1},
        {"doubled last line of an answer",
         [](sim::LpcFaults& f) { f.lineFaults.push_back(lineFault("J", 2, LineAction::Twice)); }, readSignature},
        {"doubled UU line", [](sim::LpcFaults& f) { f.lineFaults.push_back(lineFault("R", 2, LineAction::Twice)); },
         readBuffer},
        {"stray line inside R data",
         [](sim::LpcFaults& f) { f.lineFaults.push_back(strayLine("R", 3, "LPC boot")); }, readBuffer},
        {"doubled checksum line",
         [](sim::LpcFaults& f) { f.lineFaults.push_back(lineFault("R", 4, LineAction::Twice)); }, readBuffer},
    };
    expectEachAnsweredAtOnce(cases);
}

// The part echoes the command as it got it and answers that copy: the
// command goes once more.
TEST_F(UnaskedTest, ACommandThePartGotDamagedGoesAgain)
{
    const Case cases[] = {
        // "R 5096 64": another valid read, whose data the abort ends.
        {"flipped address of R", [](sim::LpcFaults& f) { f.inputFlips.push_back(inputFlip("R", 2, 0x01)); },
         readBuffer},
        // "I 3 1": an invalid sector range.
        {"flipped sector of I", [](sim::LpcFaults& f) { f.inputFlips.push_back(inputFlip("I", 2, 0x02)); },
         blankCheckSector1},
        // "G 368436224 T": no memory there.
        {"flipped address of the vector map's G",
         [](sim::LpcFaults& f) { f.inputFlips.push_back(inputFlip("G", 2, 0x01)); }, blankCheckSector0},
    };
    expectEachAnsweredAtOnce(cases);
}

// What an abort leaves: the echo of its ESC behind a busy part's output, or
// an ESC garbled into junk in front of the next command (its echo at once,
// purged, or late, in front of the command's echo).
TEST_F(UnaskedTest, WhatAnAbortLeavesCostsNoCall)
{
    const Case cases[] = {
        {"late echo of the ESC", [](sim::LpcFaults& f) { f.escEchoLateMs = 300; }, blankCheckSector1},
        {"garbled ESC", [](sim::LpcFaults& f) { f.garbledEscapes = 1; }, blankCheckSector1},
        {"garbled ESC, echoed late",
         [](sim::LpcFaults& f) {
             f.garbledEscapes = 1;
             LineFault late = lineAfter("", 0, 300);
             late.skip = 1; // the aborted blank check's own line
             f.lineFaults.push_back(late);
         },
         blankCheckSector1},
        {"garbled ESC before a read", [](sim::LpcFaults& f) { f.garbledEscapes = 1; }, readBuffer},
        {"garbled ESC before J", [](sim::LpcFaults& f) { f.garbledEscapes = 1; }, readSignature},
    };
    expectEachAnsweredAtOnce(cases, true);
}

// An erase reply that comes only with the next try's first line, the echo of
// the abort's ESC behind it: the first try waits one time-out, the second
// none.
TEST_F(UnaskedTest, ALateEraseReplyCostsOneTimeOut)
{
    begin();
    strike(lineFault("E", 1));
    // Room for the retry's answers on a loaded machine.
    useTimeout(2 * kShortMs);
    const int before = timeOuts();
    const IspResult* r = qz_erase(0, 0x2, 0, nullptr, 0, "");
    EXPECT_EQ(r->status, 1) << r->text;
    EXPECT_EQ(timeOuts() - before, 1);
    EXPECT_EQ(truth(kSector).first, 2);
    expectInStep("after the late erase reply");
}

// The reply code of a blank check of sector 0 arrives as "0" (flipped from
// "8"), the offset and the word behind it: "blank" is not taken, the sector
// is checked once more and its value is the part's.
TEST_F(UnaskedTest, ABlankCheckWhoseAnswerGoesOnIsAskedAgain)
{
    begin();
    strike(lineFault("I 0 0", 1, LineAction::Flip));
    useTimeout(kSureMs);
    EXPECT_EQ(blankCheck(*this, 0), 1);
    expectInStep("after the blank check");
}

class UnaskedCrLfTest : public UnaskedTest {
protected:
    UnaskedCrLfTest() : UnaskedTest(sim::lpc::lpc810()) {}
};

// A part with CR LF line ends (LPC810: 1 KiB sectors) echoes the ESC late.
TEST_F(UnaskedCrLfTest, ALateEscapeEchoCostsNoCall)
{
    begin(false, 20000);
    addFaults([](sim::LpcFaults& f) { f.escEchoLateMs = 300; });
    strike(lineFault("I 3 3", 1, LineAction::Drop));
    EXPECT_EQ(qz_blank_check(0xC00, 0xFFF)->status, -18);
    useTimeout(kSureMs);
    const int before = timeOuts();
    EXPECT_EQ(qz_blank_check(0x400, 0x7FF)->status, 3);
    EXPECT_EQ(qz_blank_check(0xC00, 0xFFF)->status, 2);
    EXPECT_EQ(qz_read_signature()->status, 1);
    EXPECT_EQ(timeOuts(), before);
}

// Binary transfers end with "A 1", sent while the echo is off: a stray line
// in front of its "0" is dropped as well.
TEST_F(UnaskedCrLfTest, AStrayLineBeforeTheEchoIsOnAgainCostsNoCall)
{
    begin(false, 20000);
    const PageFile page = pageFile(9);
    strike(strayLine("A 1", 1, "LPC boot"));
    useTimeout(kSureMs);
    const IspResult* r = qz_program(page.hex.c_str(), 0, 0, 0, 1, nullptr, nullptr, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(r->status, 1) << r->text;
    EXPECT_TRUE(holds(page));
    EXPECT_TRUE(sim.echo());
}

} // namespace
