// "R": memory read back from the part, as UU lines with checksums or, on
// parts that take it, as raw binary.
#include "isp/cortex/memtransfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "isp/core/debuglog.h"
#include "isp/core/serialport.h"
#include "isp/cortex/devicetable.h"
#include "isp/cortex/isp_commands.h"
#include "isp/cortex/isp_line.h"
#include "isp/cortex/isp_reply.h"
#include "isp/cortex/isp_step.h"
#include "isp/cortex/ramroutines.h"
#include "isp/cortex/selecteddevice.h"
#include "isp/cortex/uucodec.h"

namespace qz {

namespace {

bool in_boot_rom_ram(std::uint32_t address)
{
    const CortexDeviceRecord& d = selected_device();
    return address >= d.ram_start && address < d.ram_start + d.ram_buffer_offset;
}

// Reads one "R" chunk of UU lines and its checksum line into `work`.
// 1 when the chunk is good; 0 when it must be sent again; negative on failure.
int read_chunk_uu(std::uint32_t address, std::uint8_t* work, std::size_t count)
{
    bool good = true;
    char line[kReplyLineSize];
    for (std::size_t done = 0; done < count; done += kUuBytesPerLine) {
        if (!read_response_line(line, sizeof line)) {
            abort_command();
            return -18;
        }
        const std::size_t expected = std::min(kUuBytesPerLine, count - done);
        // A line that does not announce exactly its share of the chunk
        // counts as a checksum failure.
        if (uu_decode_line(line, std::strlen(line), work + done, expected) !=
            static_cast<int>(expected))
            good = false;
    }
    // The line in the checksum's place is the checksum line. One that is no
    // number is a damaged checksum, or the chunk came with a line too many
    // (a doubled data line, a stray one): either way the chunk is asked for
    // again, and what is left of this one comes before RESEND's echo.
    if (!read_response_line(line, sizeof line)) {
        abort_command();
        return -18;
    }
    if (!is_decimal_word(line)) {
        debug_log(kLogDebug, "Checksum line is no number");
        return 0;
    }
    if (!good)
        return 0;
    const unsigned long expected_sum = std::strtoul(line, nullptr, 10);

    bool tested = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (in_boot_rom_ram(address + static_cast<std::uint32_t>(i))) {
            work[i] = 0;
            tested = false;
        }
    }
    if (!tested)
        return 1;
    // The boot ROM's checksum is taken over the bytes as sent.
    unsigned long sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += work[i];
    return sum == expected_sum ? 1 : 0;
}

// take_chunk_uu: the chunk is to be asked for again with a new "R".
constexpr int kAskAgain = 0;

// Reads one "R" chunk of a UU part and answers it: 1 with the chunk in
// `work`, kAskAgain, or a negative code. `mismatches` counts the chunks
// asked for again within the read.
int take_chunk_uu(std::uint32_t address, std::uint8_t* work, std::size_t count, int& mismatches)
{
    char echo[kReplyLineSize];
    for (;;) {
        const int c = read_chunk_uu(address, work, count);
        if (c < 0)
            return c;
        if (c == 1) {
            const SendOutcome sent = try_line(DamagedEcho::kTakeAsEcho, echo, sizeof echo, "OK");
            // The chunk is whole; a part that got the "OK" damaged still
            // waits for one, and ESC ends that wait.
            if (sent != SendOutcome::kSent)
                abort_command();
            return sent == SendOutcome::kFailed ? -2 : 1;
        }
        if (++mismatches >= kResendLimit) {
            debug_log(kLogDebug, "Giving up - had to request resend of chunk too many times...");
            try_line(DamagedEcho::kTakeAsEcho, echo, sizeof echo, "OK");
            mark_out_of_step();
            return -18;
        }
        const SendOutcome sent = try_line(DamagedEcho::kTakeAsEcho, echo, sizeof echo, "RESEND");
        if (sent == SendOutcome::kSent)
            continue;
        abort_command();
        // A "RESEND" echoed damaged may not have been taken: ESC ends the
        // transfer either way, and a new "R" asks for the chunk.
        return sent == SendOutcome::kDamaged ? kAskAgain : -2;
    }
}

// The reply line "0" as raw bytes.
constexpr char kZeroLine[] = "0\r\n";
constexpr std::size_t kZeroLineSize = sizeof kZeroLine - 1;

bool starts_with_zero_line(const std::uint8_t* bytes, std::size_t count)
{
    return count >= kZeroLineSize && std::memcmp(bytes, kZeroLine, kZeroLineSize) == 0;
}

// Up to `count` bytes that come right behind what was read; how many came.
unsigned bytes_behind(std::uint8_t* tail, std::size_t count)
{
    std::int32_t saved_read = 0;
    std::int32_t saved_write = 0;
    get_comm_timeouts(&saved_read, &saved_write);
    set_comm_timeouts(kLineFeedWaitMs, saved_write);
    unsigned got = 0;
    port_receive(tail, count, &got);
    set_comm_timeouts(saved_read, saved_write);
    return got;
}

// A raw chunk that reads two ways: `plain` as it came, `shifted` with a
// doubled "0" dropped from its front and the bytes behind it added. The
// part is asked once more for the first word where they differ, and a
// reading is taken only when that word reads one way and fits it alone.
// 1 with the chunk in `plain`, kAskAgain, or a negative code.
int settle_two_readings(std::uint32_t address, std::uint8_t* plain, const std::uint8_t* shifted, std::size_t count)
{
    std::size_t first = 0;
    while (first < count && plain[first] == shifted[first])
        ++first;
    if (first == count)
        return 1;
    first &= ~static_cast<std::size_t>(3);
    // A word that starts so in neither reading needs no look behind its
    // answer: one that starts so then fits neither.
    const auto starts_so = [&](std::size_t w) {
        return starts_with_zero_line(plain + w, count - w) || starts_with_zero_line(shifted + w, count - w);
    };
    std::size_t at = first;
    while (at < count && (std::memcmp(plain + at, shifted + at, 4) == 0 || starts_so(at)))
        at += 4;
    if (at >= count)
        at = first;
    const int r = simple_command("R %lu 4", static_cast<unsigned long>(address + at));
    if (r != 1)
        return r;
    std::uint8_t word[4] = {};
    if (!port_read(word, sizeof word, 0)) {
        abort_command();
        mark_raw_data_may_follow();
        return -18;
    }
    // The word reads two ways too when it starts so and bytes follow it.
    if (starts_with_zero_line(word, sizeof word) && starts_so(at)) {
        std::uint8_t tail[kZeroLineSize] = {};
        if (bytes_behind(tail, sizeof tail) != 0) {
            debug_log(kLogDebug, "The word asked again reads two ways");
            mark_raw_data_may_follow();
            return kAskAgain;
        }
    }
    const bool plain_fits = std::memcmp(plain + at, word, sizeof word) == 0;
    const bool shifted_fits = std::memcmp(shifted + at, word, sizeof word) == 0;
    if (plain_fits == shifted_fits) {
        debug_log(kLogDebug, "The chunk still reads two ways");
        mark_raw_data_may_follow();
        return kAskAgain;
    }
    if (shifted_fits) {
        debug_log(kLogDebug, "Doubled reply in front of the data dropped");
        std::memcpy(plain, shifted, count);
    } else {
        // More stray bytes may be on their way.
        debug_log(kLogDebug, "Bytes behind the data dropped");
        mark_raw_data_may_follow();
    }
    return 1;
}

// Reads the raw bytes of one "R" chunk of a binary part: 1, kAskAgain
// (counted in `asked_again`), or a negative code.
int take_chunk_binary(std::uint32_t address, std::uint8_t* work, std::size_t count, int& asked_again)
{
    if (!port_read(work, count, 0)) {
        abort_command();
        mark_raw_data_may_follow();
        return -18;
    }
    // A doubled "0" in front of the raw bytes makes them start with that
    // line, and as many bytes of the chunk follow right behind; without
    // bytes behind, the data does start so.
    if (!starts_with_zero_line(work, count))
        return 1;
    std::uint8_t tail[kZeroLineSize] = {};
    const unsigned got = bytes_behind(tail, sizeof tail);
    if (got == 0)
        return 1;
    // Or the data starts so and stray bytes came behind it.
    int r = kAskAgain;
    if (got != kZeroLineSize) {
        mark_raw_data_may_follow();
    } else {
        std::unique_ptr<std::uint8_t[]> shifted(new (std::nothrow) std::uint8_t[count]);
        if (!shifted)
            return -19;
        std::memcpy(shifted.get(), work + kZeroLineSize, count - kZeroLineSize);
        std::memcpy(shifted.get() + count - kZeroLineSize, tail, kZeroLineSize);
        r = settle_two_readings(address, work, shifted.get(), count);
    }
    if (r == kAskAgain && ++asked_again >= kResendLimit) {
        debug_log(kLogDebug, "Giving up - the chunk kept reading two ways");
        return -18;
    }
    return r;
}

} // namespace

int read_memory(std::uint32_t first, std::uint32_t last, std::uint8_t* destination)
{
    if (last < first)
        return -5;
    std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[kRamChunk]);
    if (!work)
        return -19;
    std::memset(destination, 0, static_cast<std::size_t>(last - first) + 1);

    const CortexDeviceRecord& d = selected_device();
    const std::uint32_t start = first & ~3u;
    const std::uint64_t total = (static_cast<std::uint64_t>(last) - start + 1 + 3) & ~3ull;

    const bool remap = start < 0x200 && !d.map_when && d.vector_map != VectorMapKind::None;
    if (remap) {
        const int m = run_vector_map(1);
        if (m != 1) {
            debug_log(kLogDebug, "Failed to map bootrom vectors");
            return m;
        }
    }

    int result = 1;
    int mismatches = 0;
    std::uint64_t address = start;
    std::uint64_t remaining = total;
    while (remaining > 0 && result == 1) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kRamChunk, remaining));
        result = simple_command("R %lu %lu", static_cast<unsigned long>(address), static_cast<unsigned long>(n));
        if (result != 1) {
            if (d.binary_transfer)
                mark_raw_data_may_follow();
            break;
        }
        result = d.binary_transfer ? take_chunk_binary(static_cast<std::uint32_t>(address), work.get(), n, mismatches)
                                   : take_chunk_uu(static_cast<std::uint32_t>(address), work.get(), n, mismatches);
        if (result == kAskAgain) {
            result = 1;
            continue;
        }
        if (result != 1)
            break;
        // Only first..last go to the caller; the alignment bytes are dropped.
        const std::uint64_t lo = std::max<std::uint64_t>(address, first);
        const std::uint64_t hi = std::min<std::uint64_t>(address + n - 1, last);
        if (lo <= hi)
            std::memcpy(destination + (lo - first), work.get() + (lo - address),
                        static_cast<std::size_t>(hi - lo + 1));
        address += n;
        remaining -= n;
    }
    if (remap)
        run_vector_map(0);
    return result;
}

} // namespace qz
