// One process per port: two runs at once on two simulated parts both
// program their part.
#include "tests/cli/clifixture.h"
#include "tests/sim/lpc/lpc_sim.h"

#include <unistd.h>

namespace {

using namespace clitest;

class PortsTest : public CliTest {};

TEST_F(PortsTest, TwoRunsOnTwoPortsAtOnceBothSucceed)
{
    const sim::lpc::PartInfo& part = *sim::lpc::findPart("LPC11C24/301");
    sim::LpcSim a(part), b(part);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    const std::vector<std::uint8_t> imageA = cortexImage(0x4000, 13), imageB = cortexImage(0x4000, 14);
    write("a.hex", hexOf(0, imageA));
    write("b.hex", hexOf(0, imageB));
    QzprogChild runA, runB;
    ASSERT_TRUE(runA.start({"-p", a.slavePath(), "--part", "4022", "-q", "erase", "program", "a.hex", "verify", "a.hex"}, dir()));
    ASSERT_TRUE(runB.start({"-p", b.slavePath(), "--part", "4022", "-q", "erase", "program", "b.hex", "verify", "b.hex"}, dir()));
    const ChildResult ra = runA.wait(), rb = runB.wait();
    EXPECT_EQ(ra.exitCode, 0) << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << rb.err;
    const std::vector<std::uint8_t> fa = a.flash(), fb = b.flash();
    EXPECT_TRUE(std::equal(imageA.begin(), imageA.end(), fa.begin()));
    EXPECT_TRUE(std::equal(imageB.begin(), imageB.end(), fb.begin()));
}

// Stable adapter names (/dev/serial/by-id/...) run past the 49 characters
// the libraries take for a port; the link is followed to its device.
TEST_F(PortsTest, ALongLinkToThePortIsFollowed)
{
    sim::LpcSim lpc(*sim::lpc::findPart("LPC11C24/301"));
    ASSERT_TRUE(lpc.start());
    const std::string link = path("usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0");
    ASSERT_GE(link.size(), 50u);
    ASSERT_EQ(::symlink(lpc.slavePath().c_str(), link.c_str()), 0);
    const ChildResult r = run({"-p", link, "--part", "LPC11C24/301", "--json", "info"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"part_id\""), std::string::npos) << r.out;
}

} // namespace
