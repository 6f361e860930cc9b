// qzprog with QuasmeriteExtFlash: the Cortex library writes the loader into
// a simulated flashless LPC's RAM and starts it; the loader then programs
// its external flash.
#include "tests/cli/clifixture.h"
#include "tests/sim/loader/loader_handover.h"
#include "tests/sim/loader/loader_image.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using namespace clitest;

class ExtFlashCliTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        // An LPC1850, the part the bad-input cases name as having no flash to check.
        const sim::lpc::PartInfo* part = sim::lpc::findPart("LPC1850");
        ASSERT_NE(part, nullptr);
        desc.startMethod = 1;
        desc.ispBaud = 115200;
        // Clear of the RAM the Cortex library stages its own routines in.
        desc.ramStart = 0x10001000;
        desc.ramEnd = 0x10008FFF;
        write("loader.hex", sim::loader::loaderHex(desc, 0x400));
        lpc = std::make_unique<sim::LpcSim>(*part);
        // The handover is made before the simulator starts, so it is in place before qzprog talks
        // to the part.
        handover = std::make_unique<sim::LoaderHandover>(*lpc, sim::loader::configFor(desc));
        ASSERT_TRUE(lpc->start());
    }
    void TearDown() override
    {
        // The handover was made with the simulator, so it is dropped first.
        handover.reset();
        lpc.reset();
    }

    sim::loader::DescriptorFields desc;
    std::unique_ptr<sim::LpcSim> lpc;
    std::unique_ptr<sim::LoaderHandover> handover;
};

TEST_F(ExtFlashCliTest, TheLoaderFileAloneChoosesTheLibraryAndThePart)
{
    const std::vector<std::uint8_t> data = pattern(0x2800, 6);
    write("data.hex", hexOf(desc.flashStart, data));
    // Neither --part nor --lib is given: the loader file alone has to settle both.
    const ChildResult r = run({"--port", lpc->slavePath(), "--loader", "loader.hex", "--json", "info", "erase", "0-2",
                               "program", "data.hex"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<nlohmann::json> lines = jsonLines(r.out);
    // Three lines: info, erase and program.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[0]["values"]["loader"].get<std::string>().find("flash 0x80000000-0x8000FFFF"), std::string::npos);
    // The loader is started once and serves all three commands.
    EXPECT_EQ(handover->handovers(), 1);
    // The loader's flash begins at flashStart, where the data was placed, so the two compare from
    // their starts.
    const std::vector<std::uint8_t> flash = handover->loader().flash();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
}

TEST_F(ExtFlashCliTest, WhatTheLibraryCannotDoIsRefusedBeforeThePortOpens)
{
    write("data.hex", hexOf(desc.flashStart, pattern(0x100, 7)));
    for (const char* command : {"verify", "blank"}) {
        std::vector<std::string> args = {"--port", lpc->slavePath(), "--loader", "loader.hex", command};
        if (std::string(command) == "verify")
            args.push_back("data.hex");
        const ChildResult r = run(args);
        // Both commands are refused with 2, before the port opens.
        EXPECT_EQ(r.exitCode, 2) << command;
        EXPECT_NE(r.err.find("QuasmeriteExtFlash cannot"), std::string::npos) << r.err;
    }
    // Data outside the loader's flash is named with its file line.
    write("outside.hex", hexOf(desc.flashEnd - 7, pattern(16, 8)));
    const ChildResult r = run({"--port", lpc->slavePath(), "--loader", "loader.hex", "program", "outside.hex"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("outside.hex line 2"), std::string::npos) << r.err;
    // The count covers every run in this test, so no refused command sent anything.
    EXPECT_EQ(lpc->bytesReceived(), 0u);
}

} // namespace
