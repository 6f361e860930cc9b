/*
 * Runs one planned command on the connected part. executeCommand builds a Run, whose go() starts
 * the progress display, dispatches on the command kind to one library call sequence, and ends the
 * display with a one-line summary. Each step reports through take() or fail(), which turn the
 * library's status and text into the Outcome's status, fault, values and lines. Progress comes
 * from the library callback onProgress, which reads the file-wide g_tracker; track() points it at
 * the Run's own Tracker and go() clears it afterwards. The same callback returns 0 to the library
 * once interrupted() is set, which is how Ctrl+C stops a call.
 */
#include "cli/command_exec.h"

#include "cli/interrupt.h"
#include "isp/core/outputfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

namespace qzprog {

namespace {

// What the progress events of the running command add up to. The library
// calls back on this thread, with an int for our own value: one tracker at
// a time is enough.
struct Tracker {
    Progress* progress = nullptr;
    std::uint64_t done = 0;
    // Added to done for each counted event other than a per-unit erase; with unit 256, sixteen
    // read events bring done to 4096.
    std::uint64_t unit = 0;          // bytes per counted event
    // A mask of event numbers. A value of 0 counts no event, so the display moves only when the
    // code calls advance() itself, as blank() does.
    std::uint32_t events = 0;        // bit n: event n counts
    const PartLayout* eraseUnits = nullptr; // erase: event 1 adds that unit's size
};

// Points at the running Run's tracker between track() and the end of go(), and is null otherwise,
// so callbacks outside a command count nothing.
Tracker* g_tracker = nullptr;

// Library progress callback. It returns 0 once interrupted() is set and 1 otherwise. Only events
// whose bit is set in the tracker's mask add to done, and event numbers outside 0-31 are ignored
// so the shift stays in range.
extern "C" int onProgress(int event, int value, int, int)
{
    if (interrupted())
        return 0;
    Tracker* t = g_tracker;
    if (t == nullptr || event < 0 || event > 31 || !(t->events & (1u << event)))
        return 1;
    // A per-sector erase event carries the unit number in value, so done grows by that unit's
    // size. An index outside the layout's units adds nothing but still refreshes the display.
    if (event == QZ_EVENT_ERASE_SECTOR && t->eraseUnits != nullptr) {
        if (value >= 0 && static_cast<std::size_t>(value) < t->eraseUnits->units.size())
            t->done += t->eraseUnits->units[static_cast<std::size_t>(value)].size();
    } else {
        t->done += t->unit;
    }
    t->progress->advance(t->done);
    return 1;
}

// The result text is a fixed char array, so strnlen bounds the copy when it has no terminating
// zero; a null result gives an empty string.
std::string text(const IspResult* r)
{
    return r == nullptr ? std::string() : std::string(r->text, strnlen(r->text, sizeof r->text));
}

// Zero-padded upper-case hex with a 0x prefix: hex(0x1A, 2) gives "0x1A" and hex(255) gives
// "0x000000FF".
std::string hex(std::uint64_t v, int digits = 8)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

// The command word and its typed arguments, such as "erase 2-4". It prefixes every fault and
// summary.
std::string label(const Command& c)
{
    std::string l = c.name;
    for (const std::string& a : c.args)
        l += " " + a;
    return l;
}

class Run {
public:
    // Keeps references to the planned command and its data summary, so pc must outlive the Run;
    // executeCommand uses the Run and returns within one call.
    Run(ExecContext& ctx, const PlannedCommand& pc) : ctx_(ctx), c_(pc.cmd), summary_(pc.summary)
    {
        out.command = c_.name;
        out.args = c_.args;
    }

    Outcome go();
    Outcome out;

private:
    // Starts the display and the event count for a call.
    void track(std::uint64_t total, std::uint64_t unit, std::uint32_t events)
    {
        // Each call resets done to 0 and clears the per-unit erase pointer; erase() sets
        // eraseUnits again after this.
        tracker_ = Tracker{&ctx_.progress, 0, unit, events, nullptr};
        g_tracker = &tracker_;
        ctx_.progress.setTotal(total);
        total_ = total;
    }
    // Takes a call's result: false (with the outcome set) unless status 1.
    bool take(const IspResult* r, const char* what)
    {
        // A null result is recorded as status 0 with empty text, and counts as a failure.
        out.libStatus = r ? r->status : 0;
        out.libText = text(r);
        if (r != nullptr && r->status == 1)
            return true;
        fail(what);
        return false;
    }
    void fail(const std::string& what)
    {
        // Status -20 becomes Cancelled only when interrupted() is also set; otherwise it is
        // reported as an ordinary failure. Status -17 maps to a No outcome, with the library's
        // text used as the fault as it stands.
        if (out.libStatus == -20 && interrupted()) {
            out.status = Status::Cancelled;
            out.fault = label(c_) + ": cancelled";
        } else if (out.libStatus == -17) {
            out.status = Status::No;
            out.fault = label(c_) + ": " + out.libText;
        } else {
            out.status = Status::Failed;
            out.fault = label(c_) + ": " + what + " failed (status " + std::to_string(out.libStatus) + ": " +
                        out.libText + ")";
        }
    }
    std::uint64_t bankStart() const
    {
        // The first flash range's start address, or 0 when the layout lists no flash.
        return ctx_.target.layout.flash.empty() ? 0 : ctx_.target.layout.flash.front().first;
    }

    void info();
    void erase();
    void blank();
    void program();
    void verify();
    void read();
    void reset();
    void crc();
    void security();
    void eeprom();
    bool readBuffer(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& data);
    // Room for a read-back of `n` bytes; false (the outcome set) without it.
    bool reserve(std::vector<std::uint8_t>& data, std::uint64_t n)
    {
        try {
            data.assign(static_cast<std::size_t>(n), 0);
            return true;
        } catch (const std::bad_alloc&) {
            out.status = Status::Failed;
            out.fault = label(c_) + ": not enough memory for " + byteSize(n);
            return false;
        }
    }
    bool writeBinary(const std::string& path, const std::vector<std::uint8_t>& data);

    ExecContext& ctx_;
    const Command& c_;
    const DataSummary& summary_;
    Tracker tracker_;
    std::uint64_t total_ = 0;
};

Outcome Run::go()
{
    // The total starts at 0; track() sets the real one when the command knows its size.
    ctx_.progress.begin(label(c_), 0);
    switch (c_.kind) {
    case CmdKind::Info: info(); break;
    case CmdKind::Erase: erase(); break;
    case CmdKind::Blank: blank(); break;
    case CmdKind::Program: program(); break;
    case CmdKind::Verify: verify(); break;
    case CmdKind::Read: read(); break;
    case CmdKind::Reset: reset(); break;
    case CmdKind::Crc: crc(); break;
    case CmdKind::Security: security(); break;
    case CmdKind::Eeprom: eeprom(); break;
    // Parts needs no connected part, so nothing runs here and the outcome stays as constructed.
    case CmdKind::Parts: break;
    }
    // Cleared so that callbacks arriving after the command cannot touch this Run's tracker, which
    // goes away with the Run.
    g_tracker = nullptr;
    out.seconds = ctx_.progress.seconds();
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f s", out.seconds);
    // Indexed by the numeric value of out.status, so these four words must stay in the order of
    // the Status values.
    static const char* const kEnds[] = {"done", "answered no", "failed", "cancelled"};
    std::string summary = label(c_) + ": " + kEnds[static_cast<int>(out.status)];
    // The byte count is added only on success and only when a size was tracked, so info and reset
    // summaries omit it.
    if (out.status == Status::Done && total_ > 0)
        summary += ", " + byteSize(total_);
    summary += " in " + std::string(secs);
    ctx_.progress.end(out.status == Status::Done, summary);
    return out;
}

void Run::info()
{
    const LibKind k = ctx_.target.kind;
    out.values["baud"] = ctx_.baud;
    out.lines.push_back("connected at " + std::to_string(ctx_.baud) + " baud");
    if (!ctx_.target.layout.name.empty()) {
        out.values["part"] = ctx_.target.layout.name;
        out.lines.push_back("part: " + ctx_.target.layout.name);
    }
    // External-flash targets report only the loader; no signature, version or serial number is
    // read from them.
    if (k == LibKind::ExtFlash) {
        out.values["loader"] = ctx_.target.loaderText;
        out.lines.push_back("loader: " + ctx_.target.loaderText);
        return;
    }
    // Each value the library reads; "not supported" (-16) is left out.
    const IspResult* r = ctx_.lib.read_signature();
    if (r != nullptr && r->status == 1) {
        // Classic signatures are the first three result bytes, shown as six hex digits: bytes
        // 0x12, 0x34, 0x56 give "123456".
        if (k == LibKind::Classic) {
            std::string sig;
            for (int i = 0; i < 3; ++i)
                sig += hex(r->data[i], 2).substr(2);
            out.values["signature"] = sig;
            out.lines.push_back("signature: " + sig);
        } else {
            // Other parts return the id as decimal text. When the whole text is digits, the line
            // also shows it in hex: "12345" adds " (0x00003039)".
            const std::string id = text(r);
            out.values["part_id"] = id;
            char* end = nullptr;
            const unsigned long v = std::strtoul(id.c_str(), &end, 10);
            out.lines.push_back("part id: " + id + (end && *end == '\0' && !id.empty() ? " (" + hex(v) + ")" : ""));
        }
    } else if (r == nullptr || r->status != -16) {
        take(r, "reading the part id");
        return;
    }
    // One row per optional text value, each read through a library function of the same type as
    // qz_serial_number and handled as the signature was.
    struct TextValue {
        decltype(&::qz_serial_number) read;
        const char* key;
        const char* words;
        const char* failing;
    };
    const TextValue textValues[] = {
        {ctx_.lib.bootloader_version, "bootloader_version", "boot loader version", "reading the boot loader version"},
        {ctx_.lib.serial_number, "serial_number", "serial number", "reading the serial number"}};
    for (const TextValue& v : textValues) {
        r = v.read();
        if (r != nullptr && r->status == 1) {
            out.values[v.key] = text(r);
            out.lines.push_back(std::string(v.words) + ": " + text(r));
        } else if (r == nullptr || r->status != -16) {
            take(r, v.failing);
            return;
        }
    }
}

void Run::erase()
{
    const PartLayout& l = ctx_.target.layout;
    if (c_.whole) {
        // A whole erase counts no events. The display total is the first flash range's size, and
        // the display ends with the summary.
        track(l.flash.empty() ? 0 : l.flash.front().size(), 0, 0);
        take(ctx_.lib.erase(-3, 0, 1, onProgress, 0, nullptr), "erasing");
        return;
    }
    // Builds one bit per unit, with the total as the sum of the units' sizes. Units 2-4 give mask
    // 0x1C and three units' sizes. checkUnits limits a range to units 0-31 so that the shift fits.
    unsigned mask = 0;
    std::uint64_t bytes = 0;
    for (std::uint32_t u = c_.first; u <= c_.last; ++u) {
        mask |= 1u << u;
        if (u < l.units.size())
            bytes += l.units[u].size();
    }
    track(bytes, 0, 1u << QZ_EVENT_ERASE_SECTOR);
    // Set after track(), which clears it, so that onProgress can add each erased sector's own
    // size.
    tracker_.eraseUnits = &l;
    take(ctx_.lib.erase(-1, mask, 1, onProgress, 0, nullptr), "erasing");
}

void Run::blank()
{
    const PartLayout& l = ctx_.target.layout;
    // With no range given, the check covers every unit from 0 to the last.
    const std::uint32_t first = c_.whole ? 0 : c_.first;
    const std::uint32_t last = c_.whole ? static_cast<std::uint32_t>(l.units.size() - 1) : c_.last;
    std::uint64_t bytes = 0;
    for (std::uint32_t u = first; u <= last; ++u)
        bytes += l.units[u].size();
    track(bytes, 0, 0);
    std::uint64_t done = 0;
    for (std::uint32_t u = first; u <= last; ++u) {
        // Checked between units because blank_check takes no progress callback. A cancel is
        // recorded as status -20 so that fail() reports it as cancelled.
        if (interrupted()) {
            out.libStatus = -20;
            fail("blank check");
            return;
        }
        const AddressRange& r = l.units[u];
        const IspResult* res = ctx_.lib.blank_check(static_cast<unsigned>(r.first), static_cast<unsigned>(r.last));
        out.libStatus = res ? res->status : 0;
        out.libText = text(res);
        if (res != nullptr && res->status == QZ_STATUS_NOT_BLANK) {
            // The first non-blank address comes back as three bytes, most significant first: 0x01,
            // 0x23, 0x45 give 0x012345.
            const std::uint32_t at = (unsigned(res->data[0]) << 16) | (unsigned(res->data[1]) << 8) | res->data[2];
            out.status = Status::No;
            out.values["blank"] = false;
            out.values["first_not_blank"] = at;
            out.values[l.unitWord] = u;
            out.lines.push_back(std::string("not blank: ") + l.unitWord + " " + std::to_string(u) + ", first at " +
                                hex(at));
            out.fault = label(c_) + ": not blank at " + hex(at);
            return;
        }
        // Only QZ_STATUS_BLANK lets the loop go on; any other status is a failure.
        if (res == nullptr || res->status != QZ_STATUS_BLANK) {
            fail("blank check");
            return;
        }
        done += r.size();
        ctx_.progress.advance(done);
    }
    out.values["blank"] = true;
    out.lines.push_back("blank");
}

void Run::program()
{
    const LibKind k = ctx_.target.kind;
    // Classic parts: the events come every 10th record; the others after
    // each block or chunk.
    track(summary_.blockBytes, ctx_.target.layout.programBlock, 1u << QZ_EVENT_BLOCK_PROGRAMMED);
    // Passed as 1 for classic parts and 0 for all others.
    const int guard = k == LibKind::Classic ? 1 : 0;
    // A HEX file goes to the library by name; a binary file goes as one production task with its
    // load address.
    if (!c_.binary) {
        take(ctx_.lib.program2(c_.file.c_str(), 0, 0, 0, guard, 0, nullptr, 0, 0, onProgress, 0), "programming");
        return;
    }
    ProductionTask task;
    // The task is zeroed first so that every field not set below is 0. The path is cut to the
    // field's size, and checkBinary keeps file names within that size.
    std::memset(&task, 0, sizeof task);
    task.type = QZ_TASK_BINARY_FILE;
    task.address = c_.address;
    std::snprintf(task.path, sizeof task.path, "%s", c_.file.c_str());
    take(ctx_.lib.program2("", 0, 0, 0, guard, 1, &task, 0, 0, onProgress, 0), "programming");
}

bool Run::readBuffer(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& data)
{
    // Computed in 64 bits, so a range of 0-0xFFFFFFFF gives 2^32 without wrapping.
    const std::uint64_t n = std::uint64_t(end) - start + 1;
    if (!reserve(data, n))
        return false;
    // Cortex reports each 512-byte chunk, classic each 256 bytes.
    track(n, ctx_.target.kind == LibKind::Classic ? 256 : 512, 1u << QZ_EVENT_READ_PROGRESS);
    return take(ctx_.lib.read_data_to_buffer(start, end, data.data(), onProgress, 0), "reading");
}

void Run::verify()
{
    if (!c_.binary) {
        const LibKind k = ctx_.target.kind;
        // For a Cortex HEX verify the total is the whole first flash range; for other parts it is
        // the block bytes counted when the file was checked.
        const std::uint64_t total = k == LibKind::Cortex && !ctx_.target.layout.flash.empty()
                                        ? ctx_.target.layout.flash.front().size()
                                        : summary_.blockBytes;
        track(total, k == LibKind::Cortex ? 512 : 256, 1u << QZ_EVENT_CHUNK_VERIFIED);
        if (take(ctx_.lib.verify(c_.file.c_str(), 0, onProgress, 0), "verifying"))
            out.lines.push_back("verified " + c_.file);
        else if (out.status == Status::No) {
            out.values["difference"] = out.libText;
            out.lines.push_back("differs: " + out.libText);
        }
        return;
    }
    // A binary verify reads the file, reads the same length back from the part and compares the
    // two here. A file that cannot be read gives an empty vector and fails.
    std::ifstream in(c_.file, std::ios::binary);
    const std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected.empty()) {
        out.status = Status::Failed;
        out.fault = "cannot read " + c_.file;
        return;
    }
    std::vector<std::uint8_t> actual;
    // The range ends at the address plus the size minus 1: 256 bytes at 0x1000 end at 0x10FF.
    const std::uint32_t end = static_cast<std::uint32_t>(c_.address + expected.size() - 1);
    if (!readBuffer(c_.address, end, actual))
        return;
    const std::vector<AddressRange>& skip = ctx_.target.layout.unverified;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::uint64_t at = std::uint64_t(c_.address) + i;
        // As the library's own verify of a HEX file.
        if (std::any_of(skip.begin(), skip.end(), [at](const AddressRange& w) { return w.holds(at, at); }))
            continue;
        // Stops at the first differing byte, which is reported with its address and both values.
        if (expected[i] != actual[i]) {
            out.status = Status::No;
            out.values["first_difference"] = at;
            out.values["expected"] = expected[i];
            out.values["found"] = actual[i];
            out.lines.push_back("differs at " + hex(at) + ": file " + hex(expected[i], 2) + ", part " +
                                hex(actual[i], 2));
            out.fault = label(c_) + ": the part differs at " + hex(at);
            return;
        }
    }
    out.lines.push_back("verified " + c_.file);
}

bool Run::writeBinary(const std::string& path, const std::vector<std::uint8_t>& data)
{
    qz::OutputFile f;
    // Open, write and commit run in that order and stop at the first failure; a failure in any of
    // them reports the file as not writable.
    if (!f.open(path.c_str()) || !f.write_bytes(data.data(), data.size()) || !f.commit()) {
        out.status = Status::Failed;
        out.fault = label(c_) + ": cannot write " + path;
        return false;
    }
    return true;
}

void Run::read()
{
    const NewFileGuard made(c_.file);
    out.values["start"] = c_.start;
    out.values["end"] = c_.end;
    out.values["file"] = c_.file;
    if (c_.binary) {
        // The file is made only once the whole range came.
        std::vector<std::uint8_t> data;
        if (readBuffer(c_.start, c_.end, data) && writeBinary(c_.file, data))
            out.lines.push_back("read " + hex(c_.start) + "-" + hex(c_.end) + " to " + c_.file);
        return;
    }
    const std::uint64_t n = std::uint64_t(c_.end) - c_.start + 1;
    // Every 10th record: 64-byte records on Cortex parts, 16 on classic.
    track(n, ctx_.target.kind == LibKind::Classic ? 160 : 640, 1u << QZ_EVENT_READ_PROGRESS);
    // The library writes this file itself while reading, so no buffer is held here.
    if (take(ctx_.lib.read_data(c_.start, c_.end, c_.file.c_str(), onProgress, 0), "reading"))
        out.lines.push_back("read " + hex(c_.start) + "-" + hex(c_.end) + " to " + c_.file);
}

void Run::reset()
{
    const IspResult* r = nullptr;
    if (ctx_.target.kind == LibKind::Classic)
        r = ctx_.lib.reset(1, 0, 0); // boot vector and status byte set to run the program
    else
        // "Go" to the bank's start in Thumb mode. (The vector table start
        // would read the boot ROM's vectors on parts that map them to 0
        // while in ISP.) The lines are left alone at disconnect, so the
        // program keeps running.
        r = ctx_.lib.reset(1, static_cast<unsigned>(bankStart()), 1);
    if (take(r, "resetting"))
        out.lines.push_back("reset: the part runs its program");
}

void Run::crc()
{
    // With no block given, the whole device is read, passed as -3 as in the whole erase.
    const int block = c_.whole ? -3 : static_cast<int>(c_.first);
    const bool misr = ctx_.target.misr;
    const IspResult* r = misr ? ctx_.lib.read_misr(block) : ctx_.lib.read_crc(block);
    if (!take(r, misr ? "reading the MISR" : "reading the CRC"))
        return;
    std::string v;
    // A MISR result takes 16 bytes and a CRC 4, each shown as two hex digits: 0x12 0x34 0x56 0x78
    // give "12345678".
    const int n = misr ? 16 : 4;
    for (int i = 0; i < n; ++i)
        v += hex(r->data[i], 2).substr(2);
    out.values[misr ? "misr" : "crc"] = v;
    out.lines.push_back(std::string(misr ? "MISR" : "CRC") + (c_.whole ? " of the device" : " of block " + std::to_string(block)) +
                        ": " + v);
}

void Run::security()
{
    const bool cortex = ctx_.target.kind == LibKind::Cortex;
    if (c_.set) {
        if (cortex) {
            // Cortex parts take the value as one code read protection word.
            const unsigned word = static_cast<unsigned>(c_.value);
            if (take(ctx_.lib.program_security_bits(&word), "programming the code read protection"))
                out.lines.push_back("code read protection word " + hex(word) + " written");
            return;
        }
        // Classic parts take one flag per bit, low bit first: value 0x5 sets flags 0 and 2.
        unsigned flags[64] = {};
        for (int i = 0; i < 64; ++i)
            flags[i] = (c_.value >> i) & 1u;
        if (take(ctx_.lib.program_security_bits(flags), "programming the security bits"))
            out.lines.push_back("security bits " + hex(c_.value, 1) + " programmed");
        return;
    }
    const IspResult* r = ctx_.lib.read_security_bits();
    if (!take(r, "reading the security bits"))
        return;
    if (cortex) {
        static const char* const kLevels[] = {"CRP not set", "CRP set to level 1", "CRP set to level 2 or 3"};
        // The raw level is stored as it came, while the label index is clamped so that any value
        // above 2 uses the last label.
        const int level = r->data[0] <= 2 ? r->data[0] : 2;
        out.values["crp_level"] = r->data[0];
        out.lines.push_back(std::string("code read protection: ") + kLevels[level]);
        return;
    }
    // The flag count comes from the target and is capped at the result's data size.
    const int count = ctx_.target.securityFlags;
    std::string flags;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < count && i < QZ_RESULT_DATA_SIZE; ++i) {
        flags += r->data[i] ? '1' : '0';
        list.push_back(r->data[i] ? 1 : 0);
    }
    out.values["security_flags"] = list;
    out.lines.push_back("security flags: " + flags);
}

void Run::eeprom()
{
    // Classic parts program the EEPROM from a file, with the same block progress as program. Other
    // parts either write a buffer or read one back.
    if (ctx_.target.kind == LibKind::Classic) {
        track(summary_.blockBytes, ctx_.target.layout.programBlock, 1u << QZ_EVENT_BLOCK_PROGRAMMED);
        if (take(ctx_.lib.program_eeprom(c_.file.c_str(), 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, onProgress, 0),
                 "programming the EEPROM"))
            out.lines.push_back("EEPROM programmed from " + c_.file);
        return;
    }
    if (c_.set) {
        // The whole file is read into memory and written at the given address in one call.
        std::ifstream in(c_.file, std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (take(ctx_.lib.program_eeprom_from_buffer(data.data(), c_.address, static_cast<unsigned>(data.size())),
                 "programming the EEPROM"))
            out.lines.push_back("EEPROM " + hex(c_.address) + ": " + std::to_string(data.size()) + " bytes written");
        return;
    }
    const NewFileGuard made(c_.file);
    std::vector<std::uint8_t> data;
    // The read-back needs room for end minus start plus one bytes. The file is written only after
    // the whole read has succeeded.
    if (!reserve(data, std::uint64_t(c_.end) - c_.start + 1))
        return;
    if (take(ctx_.lib.read_eeprom_to_buffer(data.data(), c_.start, static_cast<unsigned>(data.size())),
             "reading the EEPROM") &&
        writeBinary(c_.file, data))
        out.lines.push_back("EEPROM " + hex(c_.start) + "-" + hex(c_.end) + " read to " + c_.file);
}

} // namespace

// Each call builds a fresh Run, so no outcome or tracker state carries over between commands.
Outcome executeCommand(ExecContext& ctx, const PlannedCommand& pc)
{
    Run run(ctx, pc);
    return run.go();
}

} // namespace qzprog
