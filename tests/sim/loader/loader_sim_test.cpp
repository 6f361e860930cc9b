// The simulated loader part seen from a plain host: the persona byte by
// byte, and once through the pty.
#include "tests/sim/loader/loader_persona.h"
#include "tests/sim/loader/loader_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using sim::loader::LoaderConfig;
using sim::loader::LoaderPersona;
using sim::loader::Persona;

// Feeds each byte in order, as if it arrived on the line.
void feed(LoaderPersona& p, const std::vector<std::uint8_t>& bytes)
{
    for (std::uint8_t b : bytes)
        p.feed(b);
}

// Builds a program command as the loader persona reads it: op 0, pieces at bytes 1-2, checksum at
// 3-6 and address at 7-10, little-endian, the rest 0xFF, then the data. pieces must equal
// data.size() divided by the chunk size for the replies to come out as expected.
std::vector<std::uint8_t> programBlock(std::uint32_t address, std::uint16_t pieces, const std::vector<std::uint8_t>& data)
{
    std::uint32_t sum = 0;
    for (std::uint8_t v : data)
        sum += v;
    // Two's complement of the sum, so the sum plus this field wraps to 0: data 1, 2, 3, 4 sums to
    // 10 and gives 0xFFFFFFF6.
    const std::uint32_t check = 0u - sum;
    std::vector<std::uint8_t> b(16, 0xFF);
    b[0] = 0x00;
    b[1] = static_cast<std::uint8_t>(pieces);
    b[2] = static_cast<std::uint8_t>(pieces >> 8);
    for (int i = 0; i < 4; ++i) {
        b[3 + i] = static_cast<std::uint8_t>(check >> (8 * i));
        b[7 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// An erase-block command with the address in bytes 1-4, little-endian, the rest 0xFF.
std::vector<std::uint8_t> eraseBlock(std::uint32_t address)
{
    std::vector<std::uint8_t> b(16, 0xFF);
    b[0] = 0x02;
    for (int i = 0; i < 4; ++i)
        b[1 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    return b;
}

// Two 4 KiB erase blocks at 0x80000000..0x80001FFF and 4-byte pieces, so a few bytes of data
// already span several pieces.
LoaderConfig smallConfig()
{
    LoaderConfig c;
    c.flashStart = 0x80000000;
    c.flashSize = 0x2000;
    c.eraseBlockSize = 0x1000;
    c.chunkSize = 4;
    return c;
}

TEST(LoaderPersona, BootDownloadFillsRamThenTheLoaderAnnouncesItself)
{
    LoaderPersona p(smallConfig());
    p.begin(Persona::BootRom);
    p.feed('?');
    EXPECT_EQ(p.takeOutput(), "OK\r\n");
    // Block count 2 in bytes 2-3, so 2 x 512 = 1024 image bytes follow.
    std::vector<std::uint8_t> header = {0xDA, 0x3F, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    feed(p, header);
    std::vector<std::uint8_t> image(1024);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i);
    // Everything but the last byte: nothing is sent until the last block is complete.
    feed(p, std::vector<std::uint8_t>(image.begin(), image.end() - 1));
    EXPECT_EQ(p.takeOutput(), "");
    p.feed(image.back());
    EXPECT_EQ(p.takeOutput(), "KELDMARVOS\r\n");
    EXPECT_EQ(p.persona(), Persona::Loader);
    EXPECT_EQ(p.lastBlockCount(), 2u);
    // RAM holds the image from its first byte.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), p.ram().begin()));
    p.feed('?');
    EXPECT_EQ(p.takeOutput(), "KELDMARVOS\r\n");
}

TEST(LoaderPersona, ProgrammingOnlyClearsBitsUntilErased)
{
    LoaderPersona p(smallConfig());
    p.begin(Persona::Loader);
    // Two pieces of 4 bytes each, so two PROGOK lines precede the OK.
    feed(p, programBlock(0x80000000, 2, {0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(p.takeOutput(), "PROGOK\r\nPROGOK\r\nOK\r\n");
    // Written over 0x0F 0xF0 without an erase, so the flash keeps only bits clear in both values,
    // as the next two expectations show.
    feed(p, programBlock(0x80000000, 1, {0xF0, 0x0F, 0xFF, 0xFF}));
    EXPECT_EQ(p.takeOutput(), "PROGOK\r\nOK\r\n");
    EXPECT_EQ(p.flash().bytes()[0], 0x00); // a missed erase shows
    EXPECT_EQ(p.flash().bytes()[1], 0x00);
    EXPECT_GT(p.flash().conflicts(), 0u);
    feed(p, eraseBlock(0x80000000));
    EXPECT_EQ(p.takeOutput(), "OK\r\n");
    EXPECT_EQ(p.flash().bytes()[0], 0xFF);
    // 0x10 past the start lies inside the first block, not on a 0x1000 boundary.
    feed(p, eraseBlock(0x80000010)); // no block start
    EXPECT_EQ(p.takeOutput(), "ERROR\r\n");
}

TEST(LoaderPersona, WrongChecksumOrRangeIsRefusedUnwritten)
{
    LoaderPersona p(smallConfig());
    p.begin(Persona::Loader);
    std::vector<std::uint8_t> b = programBlock(0x80000000, 1, {1, 2, 3, 4});
    // One bit changed in the checksum field: the piece is still PROGOK, but the sum no longer
    // wraps to 0.
    b[3] ^= 1;
    feed(p, b);
    EXPECT_EQ(p.takeOutput(), "PROGOK\r\nERROR\r\n");
    // 4 bytes from 0x80001FFE run past the flash's last address 0x80001FFF.
    feed(p, programBlock(0x80001FFE, 1, {1, 2, 3, 4}));
    EXPECT_EQ(p.takeOutput(), "PROGOK\r\nERROR\r\n");
    EXPECT_EQ(p.flash().bytes()[0], 0xFF);
    EXPECT_EQ(p.flash().bytes()[0x1FFE], 0xFF);
}

TEST(LoaderPersona, FaultsShapeTheReplies)
{
    LoaderPersona p(smallConfig());
    p.begin(Persona::Loader);
    // Both faults strike the same reply line: OK becomes ERROR and loses its LF.
    p.faults().errorReplies = 1;
    p.faults().dropLf = 1;
    feed(p, eraseBlock(0x80000000));
    EXPECT_EQ(p.takeOutput(), "ERROR\r");
    p.faults().endlessLines = 1;
    p.feed('?');
    const std::string endless = p.takeOutput();
    EXPECT_EQ(endless.size(), LoaderPersona::kEndlessLength);
    // The endless line holds no CR, so a line reader never completes it.
    EXPECT_EQ(endless.find('\r'), std::string::npos);
    p.faults().mute = true;
    p.feed('?');
    EXPECT_EQ(p.takeOutput(), "");
}

TEST(LoaderPersona, FaultsHoldAReplyBackAndLoseBytesOfQueriesAndNames)
{
    LoaderPersona p(smallConfig());
    p.begin(Persona::Loader);
    // The erase's reply is held and goes out only after the next line, the query's answer.
    p.faults().lateReplies = 1;
    feed(p, eraseBlock(0x80000000));
    EXPECT_EQ(p.takeOutput(), "");
    p.feed('?');
    EXPECT_EQ(p.takeOutput(), "KELDMARVOS\r\nOK\r\n");
    p.faults().lostQueries = 1;
    p.feed('?');
    EXPECT_EQ(p.takeOutput(), "");
    p.faults().spoiledNames = 1;
    p.feed('?');
    EXPECT_EQ(p.takeOutput(), "KELDMRVOS\r\n");
    p.feed('?');
    EXPECT_EQ(p.takeOutput(), "KELDMARVOS\r\n");
    // Counted queries are the first, the spoiled one and the last; the lost one never reached the
    // persona.
    EXPECT_EQ(p.queries(), 3); // the lost one never arrived
    p.faults().noisyReplies = 1;
    feed(p, eraseBlock(0x80000000));
    EXPECT_EQ(p.takeOutput(), "N#ISE\r\nOK\r\n");
    p.faults().lostReplies = 1;
    // The erase runs but its reply is lost, so only the query's answer arrives.
    feed(p, eraseBlock(0x80000000));
    p.feed('?');
    EXPECT_EQ(p.takeOutput(), "KELDMARVOS\r\n");
}

TEST(LoaderPersona, FaultsSendARepliedLineTwice)
{
    LoaderPersona p(smallConfig());
    p.begin(Persona::Loader);
    // Two counts: the piece reply and the program's OK each go out twice, and the erase after them
    // once.
    p.faults().duplicatedReplies = 2;
    feed(p, programBlock(0x80000000, 1, {1, 2, 3, 4}));
    EXPECT_EQ(p.takeOutput(), "PROGOK\r\nPROGOK\r\nOK\r\nOK\r\n");
    feed(p, eraseBlock(0x80000000));
    EXPECT_EQ(p.takeOutput(), "OK\r\n");
}

TEST(LoaderPersona, FaultsAnswerPiecesAndEndsVerify)
{
    LoaderPersona p(smallConfig());
    p.begin(Persona::Loader);
    p.faults().verifyPieces = 1;
    p.faults().verifyEnds = 2;
    feed(p, programBlock(0x80000000, 2, {1, 2, 3, 4, 5, 6, 7, 8}));
    // The first piece becomes VERIFY, the second is PROGOK, and the program's OK becomes VERIFY,
    // spending one of the two end counts.
    EXPECT_EQ(p.takeOutput(), "VERIFY\r\nPROGOK\r\nVERIFY\r\n");
    feed(p, eraseBlock(0x80000010)); // refused: the fault waits for a command that is done
    EXPECT_EQ(p.takeOutput(), "ERROR\r\n");
    feed(p, eraseBlock(0x80000000));
    EXPECT_EQ(p.takeOutput(), "VERIFY\r\n");
    feed(p, eraseBlock(0x80000000));
    EXPECT_EQ(p.takeOutput(), "OK\r\n");
    // The program, the refused erase, the erase that ended VERIFY and the accepted erase.
    ASSERT_EQ(p.commands().size(), 4u);
    EXPECT_FALSE(p.commands()[0].accepted);
    EXPECT_FALSE(p.commands()[2].accepted);
    EXPECT_TRUE(p.commands()[3].accepted);
}

TEST(LoaderSim, AnswersAQueryOverThePty)
{
    sim::LoaderSim s(smallConfig());
    ASSERT_TRUE(s.start(Persona::Loader));
    // The test plays the host on the pty's other end; raw mode keeps the terminal from translating
    // or echoing bytes.
    int fd = open(s.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    ASSERT_EQ(write(fd, "?", 1), 1);
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reads until the 12 bytes of the identity and CR LF are in or 5 seconds pass, polling in 100
    // ms steps.
    while (got.size() < 12 && std::chrono::steady_clock::now() < end) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) > 0) {
            char buf[64];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    EXPECT_EQ(got, "KELDMARVOS\r\n");
    EXPECT_EQ(s.queries(), 1);
}

} // namespace
