// Erasing through the library's exports on the simulated LPC boot ROM: sector
// masks, the whole bank, the sectors a HEX file covers, refused masks,
// cancelling, and the blank check.
#include "tests/isp/cortex/opssimfixture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace opstest;

namespace {

// Each test fills the simulated 32 KiB flash with 0x5A, connects, then drives qz_erase or
// qz_blank_check and judges the outcome from the returned status and text, the flash read back
// from the simulator, and the values recorded through the callback. Sectors are taken as 4 KiB
// (0x1000), so the flash holds eight of them.
class EraseTest : public OpsTest {
protected:
    void SetUp() override
    {
        OpsTest::SetUp();
        // Filling with 0x5A rather than 0xFF lets sectorKept tell an untouched sector from an
        // erased one; 0x8000 bytes is eight 4 KiB sectors.
        full.assign(0x8000, 0x5A);
        sim.setFlash(full);
        connectOrFail();
    }
    // True only when every byte of sector s reads 0xFF; it copies the flash afresh on each call,
    // so it sees the latest state.
    bool sectorErased(int s)
    {
        const auto f = sim.flash();
        return std::all_of(f.begin() + s * 0x1000, f.begin() + (s + 1) * 0x1000,
                           [](std::uint8_t b) { return b == 0xFF; });
    }
    bool sectorKept(int s)
    {
        const auto f = sim.flash();
        return std::all_of(f.begin() + s * 0x1000, f.begin() + (s + 1) * 0x1000,
                           [](std::uint8_t b) { return b == 0x5A; });
    }
    std::vector<std::uint8_t> full;
};

TEST_F(EraseTest, MaskErasesItsSectorsInOrder)
{
    // Mask 0x8A has bits 1, 3 and 7 set, so exactly those sectors are erased, and the recorded
    // values show them in ascending order.
    ASSERT_EQ(qz_erase(0, 0x8A, 0, record, 0, nullptr)->status, 1);
    EXPECT_EQ(valuesOf(1), (std::vector<int>{1, 3, 7}));
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(sectorErased(s), s == 1 || s == 3 || s == 7) << s;
}

TEST_F(EraseTest, WholeBank)
{
    // Mode -3 erases the whole bank in one step, so a single value, 0, is recorded, and all eight
    // sectors end blank.
    ASSERT_EQ(qz_erase(-3, 0, 0, record, 0, nullptr)->status, 1);
    EXPECT_EQ(valuesOf(2), std::vector<int>{0});
    for (int s = 0; s < 8; ++s)
        EXPECT_TRUE(sectorErased(s)) << s;
}

TEST_F(EraseTest, HexRecordAcrossASectorBoundaryErasesBothSectors)
{
    const std::string path = file("span.hex");
    // The record's two bytes sit at 0x0FFF and 0x1000, one on each side of the boundary, so
    // sectors 0 and 1 are erased and sector 2 keeps its 0x5A.
    writeFile(path, ":020FFF00AABB8B\n:00000001FF\n");
    ASSERT_EQ(qz_erase(-2, 0, 0, nullptr, 0, path.c_str())->status, 1);
    EXPECT_TRUE(sectorErased(0));
    EXPECT_TRUE(sectorErased(1));
    EXPECT_TRUE(sectorKept(2));
}

TEST_F(EraseTest, RefusedMasks)
{
    const IspResult* r = qz_erase(0, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r->status, -5);
    EXPECT_STREQ(r->text, "Invalid value or command sent. Please try the operation again. (nothing to erase)");
    // Bit 8 names a sector past the eighth; the whole mask is refused before anything is erased,
    // which the following sectorKept check confirms.
    r = qz_erase(0, 0x101, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r->status, -16);
    EXPECT_STREQ(r->text, "Device does not support operation. (erasing block 8)");
    EXPECT_TRUE(sectorKept(0)) << "nothing is erased when a sector is refused";
    r = qz_erase(-2, 0, 0, nullptr, 0, (dir + "/missing.hex").c_str());
    EXPECT_EQ(r->status, -15);
    EXPECT_STREQ(r->text, "Unable to open Hex file. Reselect the Hex file.");
}

TEST_F(EraseTest, CancelBeforeTheFirstSectorLeavesFlashAlone)
{
    // The cancel takes effect before the first sector is touched, so the flash still equals the
    // 0x5A fill byte for byte.
    g_cancelOnEvent = 1;
    const IspResult* r = qz_erase(0, 0xFF, 0, record, 0, nullptr);
    EXPECT_EQ(r->status, -20);
    EXPECT_STREQ(r->text, "The operation was cancelled.");
    EXPECT_EQ(sim.flash(), full);
}

TEST_F(EraseTest, BlankCheck)
{
    ASSERT_EQ(qz_erase(0, 0x04, 0, nullptr, 0, nullptr)->status, 1);
    // Status 2 means the range is blank. Status 3 gives the first non-blank address in data[0..2],
    // high byte first; for example 0x02, 0x24, 0x68 gives 0x2468.
    EXPECT_EQ(qz_blank_check(0x2000, 0x2FFF)->status, 2);
    sim.writeFlash(0x2468, {0x00});
    const IspResult* r = qz_blank_check(0x2000, 0x2FFF);
    EXPECT_EQ(r->status, 3);
    EXPECT_EQ(r->data[0] << 16 | r->data[1] << 8 | r->data[2], 0x2468);
    EXPECT_EQ(qz_blank_check(0x2000, 0x2FFE)->status, -5);
}

// The offset after "8" counts from the sector's start, or, on some parts,
// from the flash's start; a line that is no number, or fits neither reading,
// is no answer.
TEST_F(EraseTest, BlankCheckTakesTheOffsetFromTheSectorOrTheFlash)
{
    ASSERT_EQ(qz_erase(0, 0x04, 0, nullptr, 0, nullptr)->status, 1);
    sim.writeFlash(0x2468, {0x00});
    struct Case {
        const char* name;
        bool fromFlash;
        std::uint32_t start;
        int status;
        std::uint32_t at;
        const char* garbage; // in front of the offset line
    };
    // Only sector 2 was erased, so sectors 0 and 1 still hold 0x5A, and a check of either one
    // reports that sector's own start address.
    const Case cases[] = {
        {"from the sector", false, 0x2000, 3, 0x2468, nullptr},
        {"from the flash", true, 0x2000, 3, 0x2468, nullptr},
        {"sector 1 from the flash", true, 0x1000, 3, 0x1000, nullptr},
        {"sector 0 from the flash", true, 0x0000, 3, 0x0000, nullptr},
        {"no number", false, 0x2000, -18, 0, "x"},
        {"fits neither", true, 0x2000, -18, 0, "9"}, // 99320
    };
    for (const Case& c : cases) {
        sim::LpcFaults f;
        f.blankOffsetFromFlash = c.fromFlash;
        if (c.garbage != nullptr) {
            sim::LineFault g;
            g.command = "I";
            g.line = 2;
            g.action = sim::LineAction::Garble;
            g.garbage = c.garbage;
            f.lineFaults.push_back(g);
        }
        // setFaults replaces the previous case's faults, so each case runs with only its own
        // offset mode and garbage line.
        sim.setFaults(f);
        const IspResult* r = qz_blank_check(c.start, c.start + 0xFFF);
        EXPECT_EQ(r->status, c.status) << c.name << ": " << r->text;
        if (c.status == 3) {
            EXPECT_EQ(std::uint32_t(r->data[0] << 16 | r->data[1] << 8 | r->data[2]), c.at) << c.name;
        } else {
            EXPECT_STREQ(r->text, "Operation Failed. (blank check)") << c.name;
        }
    }
}

} // namespace
