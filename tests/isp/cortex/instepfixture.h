// The fixture of the tests that disturb the simulated boot ROM's lines (late,
// split, garbled, stray or doubled lines, damaged input): an LPC11C24 (or
// another part) whose sectors 0 and 1 hold data, a short time-out for the
// calls a fault strikes, and the calls that must then answer what the part
// holds.
#pragma once

#include "tests/isp/cortex/opssimfixture.h"

#include "isp/core/serialport.h"
#include "tests/isp/core/portfixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace insteptest {

using namespace opstest;

// The calls a fault strikes wait time-outs out, so theirs is short; the calls
// that must succeed get one that no answer outlasts on a loaded machine.
constexpr int kShortMs = 1000;
constexpr int kSureMs = 4000;
constexpr std::uint32_t kSector = 0x1000; // LPC11C24: 4 KiB sectors

inline sim::LineFault lineFault(const std::string& command, int line, sim::LineAction action = sim::LineAction::Hold)
{
    sim::LineFault f;
    f.command = command;
    f.line = line;
    f.action = action;
    return f;
}

// The answer's line `line` goes only `gapMs` after the one before it.
inline sim::LineFault lineAfter(const std::string& command, int line, int gapMs)
{
    sim::LineFault f = lineFault(command, line);
    f.releaseAfterLines = 0;
    f.releaseAfterMs = gapMs;
    return f;
}

// Reads that ran into their time-out, as the diagnostic log tells.
inline int timeOutsIn(const porttest::DebugLogFile& log)
{
    const std::string text = log.text();
    int n = 0;
    for (std::size_t at = text.find("ReadFile - not enough"); at != std::string::npos;
         at = text.find("ReadFile - not enough", at + 1))
        ++n;
    return n;
}

class InStepFixture : public OpsTest {
public:
    using OpsTest::hexFile;
    using OpsTest::sim;

protected:
    explicit InStepFixture(const sim::lpc::PartInfo& part = sim::lpc::lpc11c24()) : OpsTest(part) {}

    // Sectors 0 and 1 hold data, the others are blank.
    void begin(bool crp1 = false, int deviceId = 4022)
    {
        const std::size_t size = sim.part().banks[0].end + 1;
        image = withVectorChecksum(firmwareImage(size, std::min<std::size_t>(2 * kSector, size / 2), 3));
        if (crp1) {
            const std::uint8_t word[] = {0x78, 0x56, 0x34, 0x12};
            std::copy(word, word + 4, image.begin() + 0x2FC);
        }
        sim.stop();
        sim.setFaults({});
        sim.setFlash(image);
        sim.enterIsp();
        ASSERT_TRUE(sim.start());
        qz::session().shortTimeoutMs = kSureMs;
        ConnectOptions o = vantrelOptions(sim.slavePath());
        o.device_id = deviceId;
        o.half_duplex = halfDuplex ? 1 : 0;
        ASSERT_EQ(connect(o)->status, 1);
        useTimeout(kShortMs);
    }

public:
    static void useTimeout(int ms)
    {
        qz::session().shortTimeoutMs = ms;
        qz::use_short_timeouts();
    }

    void strike(const sim::LineFault& f)
    {
        sim::LpcFaults faults = sim.faults();
        faults.lineFaults.push_back(f);
        sim.setFaults(faults);
    }

    // 2 for a blank sector, else 3 and its first non-blank word, as the part holds them.
    std::pair<int, std::uint32_t> truth(std::uint32_t start)
    {
        const std::vector<std::uint8_t> f = sim.flash();
        for (std::uint32_t a = start; a < start + kSector; ++a)
            if (f[a] != 0xFF)
                return {3, a & ~3u};
        return {2, 0};
    }

    // The calls after a broken-off exchange answer what the part holds.
    void expectInStep(const std::string& what, bool readable = true)
    {
        useTimeout(kSureMs);
        expectCallsInStep(what, readable);
        useTimeout(kShortMs);
    }

    void expectCallsInStep(const std::string& what, bool readable)
    {
        for (std::uint32_t start : {kSector, 3 * kSector, kSector}) {
            const IspResult* r = qz_blank_check(start, start + kSector - 1);
            const auto t = truth(start);
            EXPECT_EQ(r->status, t.first) << what << ": blank check at 0x" << std::hex << start << " " << r->text;
            if (t.first == 3 && r->status == 3) {
                const std::uint32_t at = r->data[0] << 16 | r->data[1] << 8 | r->data[2];
                EXPECT_EQ(at, t.second) << what;
            }
        }
        const IspResult* r = qz_read_signature();
        EXPECT_EQ(r->status, 1) << what << ": " << r->text;
        EXPECT_EQ(std::string(r->text), std::to_string(sim.part().partId[0])) << what;
        if (!readable)
            return;
        std::vector<std::uint8_t> back(0x40);
        r = qz_read_data_to_buffer(kSector, kSector + 0x3F, back.data(), nullptr, 0);
        EXPECT_EQ(r->status, 1) << what << ": " << r->text;
        const std::vector<std::uint8_t> f = sim.flash();
        EXPECT_EQ(back, std::vector<std::uint8_t>(f.begin() + kSector, f.begin() + kSector + 0x40)) << what;
    }

    // A HEX file for a part of 4 KiB flash (the LPC810) whose data fills
    // 0xC00..0xCFF, blank in the part; and whether the part holds it.
    struct PageFile {
        std::vector<std::uint8_t> data;
        std::string hex;
    };
    PageFile pageFile(unsigned seed)
    {
        PageFile p;
        p.data.assign(0x1000, 0xFF);
        for (std::size_t i = 0; i < 0x100; ++i)
            p.data[0xC00 + i] = static_cast<std::uint8_t>(i + seed);
        p.hex = hexFile(p.data);
        return p;
    }
    bool holds(const PageFile& p)
    {
        const std::vector<std::uint8_t> f = sim.flash();
        return std::equal(p.data.begin() + 0xC00, p.data.begin() + 0xD00, f.begin() + 0xC00);
    }

    std::vector<std::uint8_t> image;
    bool halfDuplex = false; // for the sessions begin() opens
};

// The calls a fault may strike: the export's status, with the value checked
// against the part when it succeeded (a blank check's 2 or 3 counts as 1).

inline int readBuffer(InStepFixture& t)
{
    std::vector<std::uint8_t> back(0x40);
    const IspResult* r = qz_read_data_to_buffer(kSector, kSector + 0x3F, back.data(), nullptr, 0);
    const std::vector<std::uint8_t> f = t.sim.flash();
    if (r->status == 1) {
        EXPECT_EQ(back, std::vector<std::uint8_t>(f.begin() + kSector, f.begin() + kSector + 0x40));
    }
    return r->status;
}

inline int readSignature(InStepFixture& t)
{
    const IspResult* r = qz_read_signature();
    if (r->status == 1) {
        EXPECT_EQ(std::string(r->text), std::to_string(t.sim.part().partId[0]));
    }
    return r->status;
}

inline int bootCodeVersion(InStepFixture& t)
{
    const IspResult* r = qz_bootloader_version();
    if (r->status == 1) {
        EXPECT_EQ(std::string(r->text),
                  std::to_string(t.sim.part().bootMajor) + "." + std::to_string(t.sim.part().bootMinor));
    }
    return r->status;
}

inline int serialNumber(InStepFixture& t)
{
    const IspResult* r = qz_serial_number();
    if (r->status == 1) {
        const auto& w = t.sim.part().serial;
        EXPECT_EQ(std::string(r->text), std::to_string(w[0]) + " " + std::to_string(w[1]) + " " +
                                            std::to_string(w[2]) + " " + std::to_string(w[3]));
    }
    return r->status;
}

inline int blankCheck(InStepFixture& t, std::uint32_t start)
{
    const IspResult* r = qz_blank_check(start, start + kSector - 1);
    if (r->status == 2 || r->status == 3) {
        const auto truth = t.truth(start);
        EXPECT_EQ(r->status, truth.first) << "at 0x" << std::hex << start;
        if (r->status == 3) {
            EXPECT_EQ(std::uint32_t(r->data[0] << 16 | r->data[1] << 8 | r->data[2]), truth.second);
        }
        return 1;
    }
    return r->status;
}

inline int blankCheckSector1(InStepFixture& t)
{
    return blankCheck(t, kSector);
}

} // namespace insteptest
