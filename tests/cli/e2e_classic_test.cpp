// qzprog with Quasmerite against the simulated classic boot loader.
#include "tests/cli/clifixture.h"
#include "tests/cli/hexread.h"
#include "tests/sim/classic/classic_sim.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using namespace clitest;

// Each test starts its own simulated classic boot loader and drops it in TearDown.
class ClassicCliTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        part = std::make_unique<sim::ClassicSim>();
        ASSERT_TRUE(part->start());
    }
    void TearDown() override { part.reset(); }
    // The default simulated part answers as an 89C51RB2Hxx (number 2).
    std::vector<std::string> on(std::vector<std::string> args) const
    {
        // The port, the part name in lower case and 9600 baud go in front of each test's commands,
        // so a test lists only its own commands; info reports that same baud back.
        args.insert(args.begin(), {"--port", part->slavePath(), "--part", "89c51rb2hxx", "--baud", "9600"});
        return args;
    }
    std::unique_ptr<sim::ClassicSim> part;
};

TEST_F(ClassicCliTest, ErasesProgramsVerifiesAndReadsBack)
{
    // 0x1800 bytes, so the reads from 0 to 0x17FF, whose end is inclusive, cover the image
    // exactly.
    const std::vector<std::uint8_t> image = pattern(0x1800, 4);
    write("fw.hex", hexOf(0, image));
    const ChildResult r = run(on({"--json", "info", "erase", "program", "fw.hex", "verify", "fw.hex", "read", "0",
                                  "0x17FF", "back.hex", "read", "0", "0x17FF", "back.bin"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<nlohmann::json> lines = jsonLines(r.out);
    // One JSON line per command: info, erase, program, verify and the two reads.
    ASSERT_EQ(lines.size(), 6u) << r.out;
    for (const nlohmann::json& j : lines)
        EXPECT_EQ(j["status"], "ok") << j.dump();
    EXPECT_EQ(lines[0]["values"]["signature"], "15C299");
    EXPECT_EQ(lines[0]["values"]["baud"], 9600);

    const std::map<std::uint32_t, std::uint8_t> written = part->memory();
    // memory() holds only the addresses that were written; 0x100 marks an address never written,
    // so a gap shows as a mismatch instead of passing as some byte value.
    std::vector<int> flash(image.size(), 0x100);
    for (const auto& [address, value] : written)
        if (address < image.size())
            flash[address] = value;
    EXPECT_EQ(flash, std::vector<int>(image.begin(), image.end()));
    EXPECT_EQ(readFile(path("back.bin")), std::string(image.begin(), image.end()));
    std::map<std::uint32_t, std::uint8_t> back;
    ASSERT_TRUE(parseHex(readFile(path("back.hex")), back));
    EXPECT_EQ(bytesFrom(back, 0, image.size()), std::vector<int>(image.begin(), image.end()));
}

TEST_F(ClassicCliTest, BlankCheckOfABlockThatHoldsDataSaysWhere)
{
    // 16 bytes at 0x2010, which the test expects block 1 to cover.
    write("fw.hex", hexOf(0x2010, pattern(16, 5)));
    ASSERT_EQ(run(on({"-q", "erase", "program", "fw.hex"})).exitCode, 0);
    const ChildResult r = run(on({"--json", "blank", "1"}));
    // Status 1 means the check ran and its answer is no, unlike 2 for refused input.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["status"], "no");
    EXPECT_EQ(j["values"]["first_not_blank"], 0x2010);
}

} // namespace
