// qzprog with QuasmeriteARMCortex against the simulated LPC boot ROM.
#include "tests/cli/clifixture.h"
#include "tests/cli/hexread.h"
#include "tests/sim/lpc/lpc_sim.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

namespace {

using namespace clitest;

// Each test starts a simulated LPC11C24/301; the part's table entry is kept so that tests can
// compare info output with what the simulator answers.
class CortexCliTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        part = sim::lpc::findPart("LPC11C24/301");
        ASSERT_NE(part, nullptr);
        lpc = std::make_unique<sim::LpcSim>(*part);
        ASSERT_TRUE(lpc->start());
    }
    void TearDown() override { lpc.reset(); }
    std::vector<std::string> on(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--port", lpc->slavePath(), "--part", "lpc11c24/301"});
        return args;
    }

    const sim::lpc::PartInfo* part = nullptr;
    std::unique_ptr<sim::LpcSim> lpc;
};

TEST_F(CortexCliTest, ErasesProgramsVerifiesAndReadsBackInOneConnection)
{
    // cortexImage already holds a valid vector checksum, so the flash can be compared with the
    // file byte for byte; 0x3000 bytes match the inclusive read range 0 to 0x2FFF.
    const std::vector<std::uint8_t> image = cortexImage(0x3000, 1);
    write("fw.hex", hexOf(0, image));
    const ChildResult r = run(on({"--json", "erase", "program", "fw.hex", "verify", "fw.hex", "read", "0", "0x2FFF",
                                  "back.hex", "read", "0", "0x2FFF", "back.bin", "reset"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const std::vector<nlohmann::json> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    // The JSON lines come in the order of the commands given.
    const char* const commands[] = {"erase", "program", "verify", "read", "read", "reset"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["command"], commands[i]);
        EXPECT_EQ(lines[i]["status"], "ok");
        EXPECT_EQ(lines[i]["library_status"], 1);
        EXPECT_GE(lines[i]["seconds"].get<double>(), 0.0);
    }
    // The file is reported as it was given on the command line, without the test folder in front
    // of it.
    EXPECT_EQ(lines[3]["values"]["file"], "back.hex");
    // The part was started into the program it now holds.
    ASSERT_EQ(lpc->resets().size(), 1u);
    // The one reset comes from the reset command, which starts the program that was written.
    EXPECT_EQ(lpc->resets()[0].cause, sim::ResetEvent::Cause::Go);

    const std::vector<std::uint8_t> flash = lpc->flash();
    // The flash is larger than the image, so only its first image.size() bytes are compared.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(readFile(path("back.bin")), std::string(image.begin(), image.end()));
    std::map<std::uint32_t, std::uint8_t> back;
    ASSERT_TRUE(parseHex(readFile(path("back.hex")), back));
    EXPECT_EQ(bytesFrom(back, 0, image.size()), std::vector<int>(image.begin(), image.end()));
}

TEST_F(CortexCliTest, InfoPrintsWhatThePartTells)
{
    const ChildResult r = run(on({"--json", "info"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The part id goes out as the decimal text of the first id word, the version as major.minor,
    // and the serial as its words in decimal, separated by spaces.
    EXPECT_EQ(j["values"]["part_id"], std::to_string(part->partId[0]));
    EXPECT_EQ(j["values"]["bootloader_version"], std::to_string(part->bootMajor) + "." + std::to_string(part->bootMinor));
    std::string serial;
    for (std::uint32_t w : part->serial)
        serial += (serial.empty() ? "" : " ") + std::to_string(w);
    EXPECT_EQ(j["values"]["serial_number"], serial);
    // Without --baud the run reports 115200.
    EXPECT_EQ(j["values"]["baud"], 115200);
}

TEST_F(CortexCliTest, APartThatSaysNoEndsWithOneAndTheAddress)
{
    std::vector<std::uint8_t> image = cortexImage(0x2000, 2);
    write("fw.hex", hexOf(0, image));
    ASSERT_EQ(run(on({"-q", "erase", "program", "fw.hex"})).exitCode, 0);
    // After programming, the lowest bit of the byte at 0x1234 is flipped behind qzprog's back.
    lpc->writeFlash(0x1234, {static_cast<std::uint8_t>(image[0x1234] ^ 0x01)});

    // reset comes after verify, so it may run only if verify passes.
    const ChildResult verify = run(on({"verify", "fw.hex", "reset"}));
    EXPECT_EQ(verify.exitCode, 1) << verify.err;
    EXPECT_NE(verify.out.find("0x00001234"), std::string::npos) << verify.out;
    EXPECT_TRUE(lpc->resets().empty()) << "the command after the one that failed ran";

    // Sector 1 holds data; sector 7 does not.
    const ChildResult blank = run(on({"blank", "7", "blank", "1-2"}));
    // blank 7 passes and prints "blank", yet the run ends with 1 because blank 1-2 finds data.
    EXPECT_EQ(blank.exitCode, 1) << blank.err;
    EXPECT_NE(blank.out.find("blank\n"), std::string::npos) << blank.out;
    EXPECT_NE(blank.out.find("sector 1, first at 0x00001000"), std::string::npos) << blank.out;
}

TEST_F(CortexCliTest, ABinaryFileGoesToItsAddress)
{
    const std::vector<std::uint8_t> data = pattern(0x800, 3);
    write("part.bin", data);
    // The address after '@' places a binary file; only sector 1 is erased, and it is expected to
    // hold 0x1000.
    const ChildResult r = run(on({"-q", "erase", "1", "program", "part.bin@0x1000", "verify", "part.bin@0x1000"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::uint8_t> flash = lpc->flash();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x1000));
}

// An image at 0 without its vector checksum (as many builds leave it): the
// library writes the word, and a verify of the binary passes over it (and the
// code read protection word), as the library's own verify of a HEX file
// does; every other byte still counts.
TEST_F(CortexCliTest, ABinaryVerifyPassesOverTheVectorChecksumTheLibraryWrote)
{
    std::vector<std::uint8_t> data = pattern(0x800, 5);
    write("fw.bin", data);
    ASSERT_EQ(run(on({"-q", "erase", "0", "program", "fw.bin@0"})).exitCode, 0);
    const std::vector<std::uint8_t> flash = lpc->flash();
    // The file left the word at 0x1C-0x1F unfilled; the flash must hold something else there, the
    // word the library wrote.
    ASSERT_FALSE(std::equal(data.begin() + 0x1C, data.begin() + 0x20, flash.begin() + 0x1C));
    const ChildResult same = run(on({"-q", "verify", "fw.bin@0"}));
    EXPECT_EQ(same.exitCode, 0) << same.err;
    // 0x20 is the first byte after the checksum word, so a change there must still fail the
    // verify.
    data[0x20] ^= 0xFF;
    write("fw.bin", data);
    const ChildResult other = run(on({"-q", "verify", "fw.bin@0"}));
    EXPECT_EQ(other.exitCode, 1) << other.err;
    EXPECT_NE(other.out.find("differs at 0x00000020"), std::string::npos) << other.out;
}

// A library named by its path is known by its version text, so its device
// table still names the part.
TEST_F(CortexCliTest, ALibraryGivenByPathIsKnownByItsVersion)
{
    // The library built next to qzprog is copied under another name into the test folder and given
    // by a relative path.
    const std::filesystem::path built = std::filesystem::path(QZPROG_PATH).parent_path() / "libQuasmeriteARMCortex.so";
    std::filesystem::copy_file(built, path("cortex-copy.so"));
    const ChildResult r = run(on({"--lib", "cortex-copy.so", "--json", "info"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["values"]["part"], "LPC11C24/301");
}

} // namespace
