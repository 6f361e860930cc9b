// The progress display: on a terminal one line per command, redrawn in
// place up to 100 %; on a pipe one plain line per finished command.
#include "tests/cli/clifixture.h"
#include "tests/sim/lpc/lpc_sim.h"

#include <regex>

namespace {

using namespace clitest;

// Each test starts a simulated LPC11C24/301 and writes a 0x6000-byte image as fw.hex, so the
// erase, program and verify run has enough work for several progress drawings.
class ProgressTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        lpc = std::make_unique<sim::LpcSim>(*sim::lpc::findPart("LPC11C24/301"));
        ASSERT_TRUE(lpc->start());
        write("fw.hex", hexOf(0, cortexImage(0x6000, 15)));
    }
    void TearDown() override { lpc.reset(); }
    // There is no -q here, so qzprog shows progress; both tests run the same three commands and
    // differ only in what stderr is attached to.
    std::vector<std::string> args() const
    {
        return {"-p", lpc->slavePath(), "--part", "LPC11C24/301", "erase", "program", "fw.hex", "verify", "fw.hex"};
    }
    std::unique_ptr<sim::LpcSim> lpc;
};

TEST_F(ProgressTest, OnATerminalTheLineIsRedrawnAndRisesTo100)
{
    // The true argument puts the child's stderr on a pty, so qzprog writes to what it sees as a
    // terminal.
    const ChildResult r = run(args(), true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The program command's line, each drawing after a carriage return.
    std::vector<int> percents;
    // Group 2 captures the percentage; the tail accepts either a time-left estimate or the "in"
    // elapsed time, so the final drawing is matched as well.
    const std::regex draw("\r(program fw\\.hex \\[[#.]+\\] +([0-9]+)% [^\r\n]*/s ([0-9:-]+ left|in [0-9:]+))");
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), draw); it != std::sregex_iterator(); ++it)
        percents.push_back(std::stoi((*it)[2]));
    // Three or more drawings, in order, ending at 100 and starting below it, show the line was
    // redrawn as the work went on rather than drawn once when it was done.
    ASSERT_GE(percents.size(), 3u) << r.err;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << r.err;
    EXPECT_EQ(percents.back(), 100);
    EXPECT_LT(percents.front(), 100);
}

TEST_F(ProgressTest, OnAPipeThereIsOnePlainLinePerCommand)
{
    const ChildResult r = run(args(), false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // On a pipe a carriage return or an escape sequence fails here: only newlines and printable
    // characters may appear.
    for (char c : r.err)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "control character " << int(c) << " in:\n" << r.err;
    const std::regex line("^(erase: done.*|program fw\\.hex: done.*|verify fw\\.hex: done.*)$");
    std::size_t lines = 0, from = 0;
    // Only newline-ended lines are counted and matched, so the three expected lines must each end
    // in a newline.
    for (std::size_t nl; (nl = r.err.find('\n', from)) != std::string::npos; from = nl + 1, ++lines)
        EXPECT_TRUE(std::regex_match(r.err.substr(from, nl - from), line)) << r.err.substr(from, nl - from);
    EXPECT_EQ(lines, 3u) << r.err;
}

} // namespace
