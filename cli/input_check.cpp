/*
 * Checks each command's files and address ranges against the part layout, and fills a DataSummary
 * with the byte counts that Run later uses as progress totals. HEX files are parsed in full
 * through a chain of sinks. TallySink counts stored bytes and touched program blocks, and passes
 * each record on to a ClassicImageSink or LayoutSink that decides whether it fits the part. Binary
 * files are checked by size against the flash ranges, and read ranges against flash and, on
 * Cortex, RAM. Each failure leaves one message in error naming the file, word or address at fault.
 */
#include "cli/input_check.h"

#include "qz_interface.h"

#include "isp/classic/classic_device.h"
#include "isp/classic/classic_image.h"
#include "isp/core/regularfile.h"
#include "isp/core/stricthex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace qzprog {

namespace {

std::string hex(std::uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

std::string rangeText(const AddressRange& r)
{
    return hex(r.first) + "-" + hex(r.last);
}

// Counts the data and the program blocks it touches, then hands it on.
class TallySink final : public qz::ProgramSink {
public:
    // A block size of 0 falls back to 256 so that the divisions below are defined.
    TallySink(qz::ProgramSink* inner, std::uint32_t block) : inner_(inner), block_(block ? block : 256) {}
    qz::Placement place(std::uint64_t address, const std::uint8_t* bytes, std::size_t count) override
    {
        qz::Placement p;
        if (inner_ != nullptr)
            p = inner_->place(address, bytes, count);
        // Only data the inner sink reports as stored is counted, and each block is counted once:
        // with 256-byte blocks, 32 bytes at 0x1F0 touch blocks 1 and 2.
        if (p.kind == qz::Placement::kStored) {
            data += count;
            for (std::uint64_t b = address / block_; b <= (address + count - 1) / block_; ++b)
                blocks.insert(b);
        }
        return p;
    }
    std::uint64_t data = 0;
    std::set<std::uint64_t> blocks;

private:
    qz::ProgramSink* inner_;
    std::uint32_t block_;
};

// Data may lie wholly within one of the layout's ranges (flash banks, and
// RAM where the part takes RAM data), as the libraries' sinks place it.
class LayoutSink final : public qz::ProgramSink {
public:
    LayoutSink(const PartLayout& layout, bool withRam) : layout_(layout), withRam_(withRam) {}
    qz::Placement place(std::uint64_t address, const std::uint8_t*, std::size_t count) override
    {
        const std::uint64_t last = address + count - 1;
        for (const AddressRange& r : layout_.flash)
            if (r.holds(address, last))
                return {};
        if (withRam_)
            for (const AddressRange& r : layout_.ram)
                if (r.holds(address, last))
                    return {};
        qz::Placement p;
        p.kind = qz::Placement::kOutside;
        p.outside = address;
        // The reported address is the first byte past the flash range the record starts in: 32
        // bytes at 0x7FF0 in flash ending at 0x7FFF report 0x8000. A record starting outside every
        // flash range reports its own start.
        for (const AddressRange& r : layout_.flash)
            if (address >= r.first && address <= r.last)
                p.outside = r.last + 1;
        return p;
    }

private:
    const PartLayout& layout_;
    bool withRam_;
};

std::string where(const PartLayout& l)
{
    std::string s = l.name + " has flash at ";
    for (std::size_t i = 0; i < l.flash.size(); ++i)
        s += (i ? ", " : "") + rangeText(l.flash[i]);
    return s;
}

// FILE@ADDR whose ADDR is no number was taken as a file name; when that
// name is missing but FILE is there, the address is what is wrong.
bool checkDataFile(const Command& c, std::string& error)
{
    if (checkInputFile(c.file, error))
        return true;
    const std::size_t at = c.file.rfind('@');
    struct stat st;
    // The message is refined only for a name that was not split, does not exist, and whose part
    // before the last '@' does exist; otherwise checkInputFile's message stands.
    if (!c.binary && at != std::string::npos && at > 0 && ::stat(c.file.c_str(), &st) != 0 && errno == ENOENT &&
        ::stat(c.file.substr(0, at).c_str(), &st) == 0)
        error = c.file + ": \"" + c.file.substr(at + 1) +
                "\" is no address (FILE@ADDR takes a decimal or 0x hex number below 4 GiB)";
    return false;
}

bool checkHex(const Command& c, const CheckContext& ctx, DataSummary& summary, std::string& error)
{
    if (!checkDataFile(c, error))
        return false;
    std::FILE* f = qz::open_regular_file(c.file.c_str());
    if (f == nullptr) {
        error = "cannot read " + c.file;
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    qz::HexAddressing addressing = qz::HexAddressing::kIntel;
    qz::ProgramSink* inner = nullptr;
    std::optional<qz::ClassicImageSink> classicSink;
    std::optional<LayoutSink> layoutSink;
    qz::ClassicImage image;
    const qz::ClassicDeviceRecord* classic = nullptr;
    // A known classic part gets an image sized to the device flash and filled with its erased
    // value, and a device over 64 KiB uses the wide addressing.
    if (ctx.kind == LibKind::Classic && ctx.layout != nullptr && ctx.layout->known) {
        classic = qz::classic_device_at(qz::classic_device_index(ctx.classicNumber));
        if (classic != nullptr) {
            addressing = classic->flash_size > 0x10000 ? qz::HexAddressing::kClassicWide : qz::HexAddressing::kClassic;
            image.bytes.assign(classic->flash_size, classic->erased_value);
            image.part_first = 0;
            image.part_last = classic->flash_size - 1;
            image.erased = classic->erased_value;
            inner = &classicSink.emplace(*classic, image);
        }
    } else if (ctx.layout != nullptr && ctx.layout->known) {
        // Cortex programming takes RAM data too; verify and external flash
        // only flash.
        const bool ram = ctx.kind == LibKind::Cortex && c.kind == CmdKind::Program;
        inner = &layoutSink.emplace(*ctx.layout, ram);
    }
    // With no known layout, inner stays null and no placement check is made.
    TallySink tally(inner, ctx.layout ? ctx.layout->programBlock : 256);
    const qz::HexFault fault = qz::read_hex_into(f, tally, addressing);
    switch (fault.kind) {
    case qz::HexFault::kNone:
        break;
    case qz::HexFault::kNoData:
        error = c.file + " holds no data record";
        return false;
    case qz::HexFault::kRead:
        error = "cannot read " + c.file + " to its end";
        return false;
    case qz::HexFault::kOutside:
        error = c.file + " line " + std::to_string(fault.line) + ": data at " + hex(fault.address) +
                " lies outside the part (" + where(*ctx.layout) + ")";
        return false;
    default:
        error = c.file + " line " + std::to_string(fault.line) + ": " + qz::hex_fault_words(fault.kind) +
                " (no valid Intel HEX record)";
        return false;
    }
    // The libraries take what comes before a missing end record; a copy
    // cut short at a line end would be programmed as if it were all.
    if (!fault.endRecord) {
        error = c.file + " has no end record (:00000001FF): the file may be cut short";
        return false;
    }
    summary.dataBytes = tally.data;
    // Rounds the data up to whole program blocks: two touched 256-byte blocks give 512, which the
    // program progress total uses.
    summary.blockBytes = tally.blocks.size() * std::uint64_t(ctx.layout ? ctx.layout->programBlock : 256);
    return true;
}

bool checkBinary(const Command& c, const CheckContext& ctx, DataSummary& summary, std::string& error)
{
    if (!checkInputFile(c.file, error))
        return false;
    // The path must fit the production task's path field with its terminating zero, because
    // program() copies it there.
    if (c.file.size() >= sizeof(ProductionTask::path)) {
        error = c.file.substr(0, 40) + "...: the path is longer than the " +
                std::to_string(sizeof(ProductionTask::path) - 1) + " characters the libraries take";
        return false;
    }
    struct stat st;
    if (::stat(c.file.c_str(), &st) != 0 || st.st_size == 0) {
        error = c.file + " is empty";
        return false;
    }
    // Computed in 64 bits: 0x100 bytes at 0xFFFFFF80 end at 0x10000007F, which the check for an
    // unknown layout catches.
    const std::uint64_t last = std::uint64_t(c.address) + std::uint64_t(st.st_size) - 1;
    if (ctx.layout != nullptr && ctx.layout->known) {
        bool inside = false;
        for (const AddressRange& r : ctx.layout->flash)
            inside = inside || r.holds(c.address, last);
        if (!inside) {
            error = c.file + "@" + hex(c.address) + " (" + std::to_string(st.st_size) + " bytes, up to " + hex(last) +
                    ") lies outside the part (" + where(*ctx.layout) + ")";
            return false;
        }
    } else if (last > 0xFFFFFFFFull) {
        error = c.file + "@" + hex(c.address) + " runs past the 4 GiB address space";
        return false;
    }
    summary.dataBytes = static_cast<std::uint64_t>(st.st_size);
    // Binary data is counted byte for byte, with no rounding to blocks.
    summary.blockBytes = summary.dataBytes;
    return true;
}

bool checkUnits(const Command& c, const PartLayout& l, std::string& error)
{
    if (!l.known)
        return true;
    const std::size_t n = l.units.size();
    if (n == 0) {
        error = l.name + " has no flash to " + (c.kind == CmdKind::Erase ? "erase" : "check");
        return false;
    }
    if (c.whole)
        return true;
    // Only the last number needs checking, because parsing already ensured that first is at most
    // last.
    if (c.last >= n) {
        error = c.name + " " + c.args.front() + ": " + l.name + " has " + l.unitWord + "s 0-" + std::to_string(n - 1);
        return false;
    }
    // One erase passes its units as bits of an unsigned mask built with 1u << unit, so units from
    // 32 up cannot be named.
    if (c.kind == CmdKind::Erase && c.last >= 32) {
        error = c.name + " " + c.args.front() + ": one erase names " + l.unitWord + "s 0-31 only";
        return false;
    }
    return true;
}

bool checkReadRange(const Command& c, const CheckContext& ctx, std::string& error)
{
    const PartLayout* l = ctx.layout;
    if (l == nullptr || !l->known)
        return true;
    // The range must fit within a single flash range, or on Cortex within a single RAM range.
    for (const AddressRange& r : l->flash)
        if (r.holds(c.start, c.end))
            return true;
    if (ctx.kind == LibKind::Cortex)
        for (const AddressRange& r : l->ram)
            if (r.holds(c.start, c.end))
                return true;
    error = "read " + hex(c.start) + "-" + hex(c.end) + " lies outside the part (" + where(*l) + ")";
    return false;
}

} // namespace

bool checkInputFile(const std::string& path, std::string& error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = errno == ENOENT ? "there is no file " + path : "cannot look at " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is no regular file";
        return false;
    }
    // Checked after stat, so that a missing file gets its own message.
    if (::access(path.c_str(), R_OK) != 0) {
        error = "you may not read " + path;
        return false;
    }
    return true;
}

bool checkOutputFile(const std::string& path, std::string& error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error = path + " is no regular file: a read-back or log goes only to a file";
            return false;
        }
        if (::access(path.c_str(), W_OK) != 0) {
            error = "you may not write " + path;
            return false;
        }
        return true;
    }
    // A missing path may still be created, but not a name ending in '/' nor one whose stat failed
    // for a reason other than ENOENT.
    if (errno != ENOENT || path.empty() || path.back() == '/') {
        error = "cannot write " + path + (errno != ENOENT ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    // Here stat failed with ENOENT while lstat succeeds, so the name is a symbolic link whose
    // target is missing.
    if (::lstat(path.c_str(), &st) == 0) {
        error = path + " is a link to nothing";
        return false;
    }
    const std::size_t slash = path.rfind('/');
    // The folder is the part before the last '/': "out.bin" gives ".", "/out.bin" gives "/", and
    // "dir/out.bin" gives "dir".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot write " + path + ": there is no folder " + folder;
        return false;
    }
    // Creating a file needs write and search rights on its folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write " + path + ": you may not make files in " + folder;
        return false;
    }
    return true;
}

bool checkCommand(const Command& c, const CheckContext& ctx, DataSummary& summary, std::string& error)
{
    switch (c.kind) {
    case CmdKind::Program:
    case CmdKind::Verify:
        return c.binary ? checkBinary(c, ctx, summary, error) : checkHex(c, ctx, summary, error);
    case CmdKind::Erase:
    case CmdKind::Blank:
        // Without a layout there is nothing to check the units against.
        return ctx.layout == nullptr || checkUnits(c, *ctx.layout, error);
    case CmdKind::Read:
        if (!checkReadRange(c, ctx, error) || !checkOutputFile(c.file, error))
            return false;
        // A read's total is the length of its range: 0x0000-0x0FFF gives 4096.
        summary.dataBytes = summary.blockBytes = std::uint64_t(c.end) - c.start + 1;
        return true;
    case CmdKind::Eeprom:
        // A binary EEPROM write is checked with no layout, so only the 4 GiB limit applies. A file
        // given by name only needs to exist and be readable.
        if (c.set)
            return c.binary ? checkBinary(c, CheckContext{ctx.kind, nullptr, 0}, summary, error)
                            : checkDataFile(c, error);
        return checkOutputFile(c.file, error);
    default:
        return true;
    }
}

} // namespace qzprog
