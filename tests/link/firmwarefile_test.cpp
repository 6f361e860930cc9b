// The firmware file check before "FU": the library's reader and the
// converter's part decide, and only a regular file is opened.
#include "link/firmwarefile.h"

#include "tests/isp/core/hexline.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

using hextest::rec;

// The Intel HEX end-of-file record; a case leaves it out only to show the "(no end record)"
// verdict.
const std::string kEnd = ":00000001FF\n";

// Each test gets a fresh directory under /tmp, removed with everything in it afterwards, so files
// from one test never reach another.
class FirmwareFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the six X's in place, so the pattern must be a writable array rather
        // than a pointer to a literal.
        char pattern[] = "/tmp/vantrel-fwfileXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The path is returned even if fopen failed, so the check then sees a missing file rather than
    // the test stopping here.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return path;
    }

    std::string dir;
};

struct Case {
    const char* what;
    std::string text;
    FirmwareFileCheck::Verdict verdict;
    const char* reason;
};

TEST_F(FirmwareFile, TheLibrarysReaderAndTheConvertersFlashDecide)
{
    const std::string data = rec(0x00, 0x0000, {1, 2, 3, 4}) + "\n";
    // The part's flash is taken as 32 KiB, 0x0000 to 0x7FFF. Four bytes at 0x7FFC end at 0x7FFF
    // and pass, while four at 0x7FFE run to 0x8001, and the reason names 0x00008000, the first
    // byte outside. A type 04 record sets the upper 16 address bits, so 0x1A00 gives 0x1A000000.
    // Line numbers in reasons count from 1.
    const Case cases[] = {
        {"good", data + kEnd, FirmwareFileCheck::kUsable, ""},
        {"CR LF, lower case, records after the end", rec(0x00, 0x10, {0xAB}) + "\r\n" + kEnd + ":0100200000df\r\n",
         FirmwareFileCheck::kUsable, ""},
        {"the flash's last bytes", rec(0x00, 0x7FFC, {1, 2, 3, 4}) + "\n" + kEnd, FirmwareFileCheck::kUsable, ""},
        {"wrong checksum", data + ":0400100001020304E3\n" + kEnd, FirmwareFileCheck::kDamaged,
         "(line 2: checksum)"},
        {"non-hex digit", data + ":04001000010G0304E2\n" + kEnd, FirmwareFileCheck::kDamaged,
         "(line 2: not a record)"},
        {"cut in a record", data + ":0400100001", FirmwareFileCheck::kDamaged, "(line 2: length)"},
        {"cut at a line end", data + rec(0x00, 0x10, {5}) + "\n", FirmwareFileCheck::kDamaged, "(no end record)"},
        {"above 32 KiB", data + rec(0x00, 0x8000, {5}) + "\n" + kEnd, FirmwareFileCheck::kDamaged,
         "(line 2: address 0x00008000 outside the part)"},
        {"across the flash's end", data + rec(0x00, 0x7FFE, {1, 2, 3, 4}) + "\n" + kEnd,
         FirmwareFileCheck::kDamaged, "(line 2: address 0x00008000 outside the part)"},
        {"another part's flash", rec(0x04, 0, {0x1A, 0x00}) + "\n" + data + kEnd, FirmwareFileCheck::kDamaged,
         "(line 2: address 0x1A000000 outside the part)"},
        {"RAM as well", data + rec(0x04, 0, {0x10, 0x00}) + "\n" + data + kEnd, FirmwareFileCheck::kDamaged,
         "(line 3: address 0x10000000 outside the part)"},
        {"no data", kEnd, FirmwareFileCheck::kDamaged, "(no data record)"},
        {"empty", "", FirmwareFileCheck::kNotHex, "(empty file)"},
        {"no colon first", "\n" + data + kEnd, FirmwareFileCheck::kNotHex, "(not an Intel HEX file: first byte 0x0A)"},
        {"byte-order mark", "\xEF\xBB\xBF" + data + kEnd, FirmwareFileCheck::kNotHex,
         "(not an Intel HEX file: first byte 0xEF)"},
        {"raw binary", std::string("\x80\0\0\x10", 4), FirmwareFileCheck::kNotHex,
         "(not an Intel HEX file: first byte 0x80)"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is written to its own file (f0.hex, f1.hex, ...), so no verdict can come from
        // an earlier case's text.
        const FirmwareFileCheck check = checkFirmwareFile(write("f" + std::to_string(i++) + ".hex", c.text).c_str());
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.reason, c.reason);
    }
}

// Opening a FIFO for reading blocks until a writer appears, so these paths must be refused from
// their file type, before any open.
TEST_F(FirmwareFile, OnlyARegularFileIsOpened)
{
    const std::string fifo = dir + "/fifo.hex";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir + "/link.hex";
    // The link's target is a valid one-record file, so the last check here shows that the type
    // test follows symbolic links.
    ASSERT_EQ(symlink(write("real.hex", rec(0x00, 0, {1}) + "\n" + kEnd).c_str(), link.c_str()), 0);
    // An empty path and a null pointer both give "(no file chosen)". A name of more than 5000
    // characters gives "(path too long)".
    const std::pair<std::string, const char*> refused[] = {
        {std::string(), "(no file chosen)"},
        {dir + "/missing.hex", "(no such file)"},
        {dir, "(not a regular file)"},
        {fifo, "(not a regular file)"},
        {"/dev/null", "(not a regular file)"},
        {dir + "/" + std::string(5000, 'x') + ".hex", "(path too long)"},
    };
    for (const auto& [path, reason] : refused) {
        // The trace is cut to 80 characters so the 5000-character path does not flood a failure
        // message.
        SCOPED_TRACE(path.substr(0, 80));
        const FirmwareFileCheck check = checkFirmwareFile(path.c_str());
        EXPECT_EQ(check.verdict, FirmwareFileCheck::kUnreadable);
        EXPECT_EQ(check.reason, reason);
    }
    EXPECT_EQ(checkFirmwareFile(nullptr).reason, "(no file chosen)");
    EXPECT_EQ(checkFirmwareFile(link.c_str()).verdict, FirmwareFileCheck::kUsable) << "a link to a file is a file";
}

} // namespace
