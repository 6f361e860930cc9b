// qz_erase, qz_reset, the passwords and qz_read_signature against a
// simulated part.
#include "tests/isp/classic/enginefixture.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace classictest;

using ClassicErase = EngineFixture;

// The position of the first record that starts with `prefix` (the count
// when there is none).
std::size_t firstOf(const std::vector<std::string>& records, const std::string& prefix)
{
    // The distance from begin to the first match, so it equals records.size() when nothing
    // matches; callers compare it with the size.
    return static_cast<std::size_t>(
        std::find_if(records.begin(), records.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }) -
        records.begin());
}

// rfind at position 0 tests for a prefix only, so a record that merely contains prefix elsewhere
// is not counted.
std::size_t countOf(const std::vector<std::string>& records, const std::string& prefix)
{
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
                                                  [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
}

TEST_F(ClassicErase, GuardErasesTheBootLoadersBlockPageByPageBelowItsPages)
{
    open(k89LPC922);
    // The first argument -1 erases the blocks set in the mask, bit n meaning block n; with the
    // third argument 1, block 7 goes as its eight pages, 112 to 119.
    const IspResult* r = qz_erase(-1, 1u << 7, 1, nullptr, 0, nullptr);
    ASSERT_EQ(r->status, 1) << r->text;
    std::vector<std::string> pages;
    for (int p = 112; p < 120; ++p)
        pages.push_back("page " + std::to_string(p));
    EXPECT_EQ(part->flash().erasures(), pages);
    // No guard hit shows the page-by-page erase never touched the part's guarded area.
    EXPECT_EQ(part->flash().guardHits(), 0);

    // Without the flag the block goes as a whole.
    ASSERT_EQ(qz_erase(-1, 1u << 7, 0, nullptr, 0, nullptr)->status, 1);
    EXPECT_EQ(part->flash().erasures().back(), "block 7");
}

TEST_F(ClassicErase, GuardedPagesOfASecuredBlockAreRefused)
{
    sim::ClassicPersona p = personaFor(k89LPC922);
    // Only block 7 carries a security setting; the library refuses at its first page, 112, before
    // any erase is sent.
    p.settings.sectorSecurity.assign(8, 0);
    p.settings.sectorSecurity[7] = 0x04;
    open(k89LPC922, p);
    const IspResult* r = qz_erase(-1, 1u << 7, 1, nullptr, 0, nullptr);
    EXPECT_EQ(r->status, -18);
    EXPECT_NE(std::string(r->text).find("(Unable to erase page 112 - erase disabled via security bits)"),
              std::string::npos)
        << r->text;
    EXPECT_TRUE(part->flash().erasures().empty());
}

TEST_F(ClassicErase, OneBlockPartErasesTheWholeDevice)
{
    open(k89V51RD2);
    // The callback captures nothing, so it can be passed as a plain function pointer; it reports
    // through a static, which is reset before each run.
    static int events;
    events = 0;
    auto cb = [](int event, int, int, int) {
        events = event;
        return 1;
    };
    ASSERT_EQ(qz_erase(-1, 1, 0, cb, 0, nullptr)->status, 1);
    EXPECT_EQ(part->flash().erasures(), std::vector<std::string>{"all"});
    // The last event the callback saw is the bank erase, since the part's only block is erased as
    // a whole.
    EXPECT_EQ(events, QZ_EVENT_ERASE_BANK);
}

TEST_F(ClassicErase, WholeEraseLeavesThePartInItsBootLoader)
{
    sim::ClassicPersona p = personaFor(k89C51RB2Hxx);
    p.settings.bootVector = 0x12;
    open(k89C51RB2Hxx, p);
    // Mode -3 erases the whole device; afterwards the boot vector that was 0x12 holds 0xFC and the
    // status byte 0xFF, as checked below.
    ASSERT_EQ(qz_erase(-3, 0, 0, nullptr, 0, nullptr)->status, 1);
    EXPECT_EQ(part->flash().erasures(), std::vector<std::string>{"all"});
    EXPECT_EQ(part->settings().bootVector, 0xFC);
    EXPECT_EQ(part->settings().statusByte, 0xFF);
}

TEST_F(ClassicErase, ByFileMarksTheBlocksItsRecordsTouch)
{
    open(k89C51RB2Hxx);
    // The 16-byte record at 0x1FF8 runs to 0x2007; both block 0 and block 1 are expected, so the
    // record's end, not only its start, decides which blocks are erased.
    const std::string path = hexFile(hexLine(0x1FF8, std::vector<std::uint8_t>(16, 1)) + ":00000001FF\n");
    ASSERT_EQ(qz_erase(-2, 0, 0, nullptr, 0, path.c_str())->status, 1);
    EXPECT_EQ(part->flash().erasures(), (std::vector<std::string>{"block 0", "block 1"}));
}

TEST_F(ClassicErase, RefusalsAndSilenceAreReported)
{
    open(k89C51RB2Hxx);
    // An empty mask is refused with -5, and bit 2 on this two-block part with -16.
    EXPECT_EQ(qz_erase(-1, 0, 0, nullptr, 0, nullptr)->status, -5);
    const IspResult* r = qz_erase(-1, 1u << 2, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r->status, -16) << "the part has two blocks";
    EXPECT_NE(std::string(r->text).find("(erasing block 2)"), std::string::npos) << r->text;
    // The part answers 'S' to the erase record for block 1; -18 and the text name that block.
    part->addFault({":020000030120", sim::ClassicFaultKind::Status, 'S', 6});
    r = qz_erase(-1, 1u << 1, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r->status, -18);
    EXPECT_NE(std::string(r->text).find("(Failed to erase block 1 - security violation in device)"),
              std::string::npos)
        << r->text;
    // The library's setter keeps 15 s at least; six silent tries need less.
    qz::session().longTimeoutMs = 100;
    part->addFault({":020000030120", sim::ClassicFaultKind::Silence, 0, 6});
    r = qz_erase(-1, 1u << 1, 0, nullptr, 0, nullptr);
    // Silence on every try ends in -2, the transmit/receive failure.
    EXPECT_EQ(r->status, -2);
    EXPECT_NE(std::string(r->text).find("(transmit/receive)"), std::string::npos) << r->text;
}

TEST_F(ClassicErase, ResetPutsTheBootVectorBackThenResets)
{
    sim::ClassicPersona p = personaFor(k89C51RB2Hxx);
    p.settings.bootVector = 0x00;
    p.settings.statusByte = 0xFF;
    open(k89C51RB2Hxx, p);
    // Afterwards the boot vector is back at 0xFC, the status byte is 0x00, and the part has had
    // one reset by method 0.
    const IspResult* r = qz_reset(1, 0, 0);
    ASSERT_EQ(r->status, 1) << r->text;
    EXPECT_EQ(part->settings().bootVector, 0xFC);
    EXPECT_EQ(part->settings().statusByte, 0x00);
    EXPECT_EQ(part->resets(), 1);
    EXPECT_EQ(part->lastResetMethod(), 0);
}

TEST_F(ClassicErase, ResetOfAPartThatAllowsNone)
{
    open(k89LPC922);
    // The 89LPC922 allows no reset: -16, and the part records none.
    EXPECT_EQ(qz_reset(0, 0, 0)->status, -16);
    EXPECT_EQ(part->resets(), 0);
}

TEST_F(ClassicErase, PasswordsSetVerifyAndRefuse)
{
    open(k89V51RD2);
    // A null password and a length of 32 are both refused with -5.
    EXPECT_EQ(qz_set_password(nullptr, 2)->status, -5);
    EXPECT_EQ(qz_set_password("x", 32)->status, -5);
    ASSERT_EQ(qz_set_password("ab", 2)->status, 1);
    EXPECT_EQ(part->settings().password, (std::vector<std::uint8_t>{'a', 'b'}));
    // After the reset the fresh part is synchronised by hand: one 'U' goes out and one byte comes
    // back before the password is verified.
    part->reset();
    char u = 'U';
    ASSERT_EQ(qz::port_write(&u, 1), 1);
    ASSERT_EQ(qz::port_read(&u, 1, 0), 1);
    const IspResult* r = qz_verify_password("ax", 2);
    EXPECT_EQ(r->status, -18);
    EXPECT_NE(std::string(r->text).find("(setting password - please unlock the device by supplying a password)"),
              std::string::npos)
        << r->text;
    EXPECT_EQ(qz_verify_password("ab", 2)->status, 1);
    EXPECT_TRUE(part->unlocked());
    // Resetting the password leaves the part with none stored.
    EXPECT_EQ(qz_reset_password()->status, 1);
    EXPECT_TRUE(part->settings().password.empty());
}

TEST_F(ClassicErase, PasswordsOnAPartWithoutThem)
{
    open(k89C51RB2Hxx);
    const IspResult* r = qz_set_password("ab", 2);
    EXPECT_EQ(r->status, -16);
    EXPECT_NE(std::string(r->text).find("(set password)"), std::string::npos);
}

TEST_F(ClassicErase, SignatureBytes)
{
    open(k89V51RD2);
    const IspResult* r = qz_read_signature();
    ASSERT_EQ(r->status, 1) << r->text;
    EXPECT_EQ(r->data[0], 0x15);
    EXPECT_EQ(r->data[1], 0xC2);
    EXPECT_EQ(r->data[2], 0x00) << "two signature bytes on this part";
    // An 'S' answer to the signature read turns into -18 with the message checked below.
    part->addFault({":02000005", sim::ClassicFaultKind::Status, 'S', 6});
    r = qz_read_signature();
    EXPECT_EQ(r->status, -18);
    EXPECT_NE(std::string(r->text).find("(reading sigature - security violation)"), std::string::npos) << r->text;
}

TEST_F(ClassicErase, EraseAtAddressZeroSetsTheStatusByteFirstThroughEitherExport)
{
    struct Case {
        int number;
        bool pages; // qz_erase_pages of page 0, else qz_erase of block 0
        const char* status; // null: the part's status byte cannot be written
        const char* erase;
    };
    const Case cases[] = {
        {k89C51RB2Hxx, false, ":030000030600FF", ":020000030100"},
        {k89V51RD2, true, nullptr, ":03000003080000"},
        {k89LPC922, false, ":0200000203", ":03000004010000"},
        {k89LPC922, true, ":0200000203", ":03000004000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + (c.pages ? " pages" : " blocks"));
        open(c.number);
        // Only page 0 is flagged for qz_erase_pages; the qz_erase path uses mask 1, which is block
        // 0.
        int flags[1024] = {};
        flags[0] = 1;
        const IspResult* r = c.pages ? qz_erase_pages(flags, 0, nullptr, 0) : qz_erase(-1, 1u, 0, nullptr, 0, nullptr);
        ASSERT_EQ(r->status, 1) << r->text;
        const std::vector<std::string> s = sent();
        const std::size_t erase = firstOf(s, c.erase);
        // The erase record must have been sent at all before its position is compared.
        ASSERT_LT(erase, s.size());
        if (c.status) {
            EXPECT_LT(firstOf(s, c.status), erase);
        } else {
            // A part whose status byte cannot be written gets no record starting like the
            // 89C51RB2Hxx case's status write.
            EXPECT_EQ(countOf(s, ":0300000306"), 0u);
        }
        // The part is stopped and the port closed, so the next case opens on a clean start.
        part->stop();
        qz::close_port();
    }
}

TEST_F(ClassicErase, SilentBootVectorEraseCostsOneSendATry)
{
    const std::string bvsb = ":020000030400"; // 89C51RB2Hxx repeats it
    sim::ClassicPersona p = personaFor(k89C51RB2Hxx);
    p.settings.bootVector = 0x00;
    open(k89C51RB2Hxx, p);
    // A part that answers gets all six sends.
    ASSERT_EQ(qz_erase_boot_vector_status_byte()->status, 1);
    EXPECT_EQ(countOf(sent(), bvsb), 6u);

    // With a 100 ms long timeout, six silent tries cost about 0.6 s per call.
    qz::session().longTimeoutMs = 100;
    part->addFault({bvsb, sim::ClassicFaultKind::Silence, 0, 1000});
    // Three paths send the boot-vector record: the direct erase, a reset, and programming an image
    // that covers address 0.
    const std::pair<const char*, std::function<const IspResult*()>> calls[] = {
        {"erase", [] { return qz_erase_boot_vector_status_byte(); }},
        {"reset", [] { return qz_reset(1, 0, 0); }},
        {"program", [this] { return program(hexLine(0x0000, {1}) + ":00000001FF\n"); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        const std::size_t before = countOf(sent(), bvsb);
        EXPECT_NE(call.second()->status, 1);
        // The last send may still be on its way to a busy part when the call
        // gives up on its reply.
        for (int i = 0; i < 500 && countOf(sent(), bvsb) - before < 6; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(countOf(sent(), bvsb) - before, 6u) << "one send for each of the six tries";
    }
    // No reset reached the part: the reset call gave up when its boot-vector step went unanswered.
    EXPECT_EQ(part->resets(), 0);
}

} // namespace
