// "W" and the "C" copy to flash: memory written to the part, as UU lines
// with checksums or, on parts that take it, as raw binary.
#include "isp/cortex/memtransfer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "isp/core/debuglog.h"
#include "isp/cortex/devicetable.h"
#include "isp/cortex/selecteddevice.h"
#include "isp/core/serialport.h"
#include "isp/cortex/isp_commands.h"
#include "isp/cortex/isp_line.h"
#include "isp/cortex/isp_reply.h"
#include "isp/cortex/isp_step.h"
#include "isp/cortex/uucodec.h"

namespace qz {

namespace {

// Raw bytes go out in pieces of a UU line's data size.
constexpr std::size_t kBinaryPiece = 45;

std::uint32_t ram_buffer_address()
{
    const CortexDeviceRecord& d = selected_device();
    return d.ram_start + d.ram_buffer_offset;
}

unsigned long chunk_sum(const std::uint8_t* data, std::size_t count)
{
    unsigned long sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += data[i];
    return sum;
}

// A data line or checksum whose echo came back damaged goes on: the block's
// checksum decides, as the part answers "RESEND" when it got the data wrong.
bool sent_data_line(SendOutcome sent)
{
    return sent == SendOutcome::kSent || sent == SendOutcome::kDamaged;
}

// Sends one chunk's UU lines and its checksum; 1 or -2.
int send_uu_chunk(const std::uint8_t* data, std::size_t count)
{
    char line[uu_line_length(kUuBytesPerLine) + 1];
    char echo[kReplyLineSize];
    for (std::size_t done = 0; done < count; done += kUuBytesPerLine) {
        const std::size_t n = std::min(kUuBytesPerLine, count - done);
        uu_encode_line(data + done, n, line);
        if (!sent_data_line(try_line(DamagedEcho::kTakeAsEcho, echo, sizeof echo, "%s", line))) {
            abort_command();
            return -2;
        }
    }
    if (!sent_data_line(try_line(DamagedEcho::kTakeAsEcho, echo, sizeof echo, "%lu", chunk_sum(data, count)))) {
        abort_command();
        return -2;
    }
    return 1;
}

int write_chunk_uu(std::uint32_t target, const std::uint8_t* data, std::size_t count, int& resends)
{
    int r = simple_command("W %lu %lu", static_cast<unsigned long>(target), static_cast<unsigned long>(count));
    if (r != 1)
        return r;
    char reply[kReplyLineSize];
    for (;;) {
        r = send_uu_chunk(data, count);
        if (r != 1)
            return r;
        if (!read_response_line(reply, sizeof reply)) {
            abort_command();
            return -18;
        }
        const int code = response_code(reply);
        if (code == kReplyOk)
            return 1;
        if (code != kReplyResend) {
            abort_command();
            return -18;
        }
        if (++resends >= kResendLimit) {
            sleep_ms(1000);
            purge_port(0);
            mark_out_of_step();
            return -18;
        }
    }
}

// Gives a part that may wait for `count` bytes of binary data all of them,
// then drops whatever of them it took as a command line.
void release_binary_write(std::size_t count)
{
    const std::uint8_t filler[kBinaryPiece] = {};
    for (std::size_t done = 0; done < count; done += kBinaryPiece) {
        if (!port_write(filler, std::min(kBinaryPiece, count - done)))
            break;
    }
    abort_command();
}

int write_chunk_binary(std::uint32_t target, const std::uint8_t* data, std::size_t count)
{
    // Echo is off: the command goes out without waiting for one.
    if (!send_command(nullptr, 0, "W %lu %lu", static_cast<unsigned long>(target),
                      static_cast<unsigned long>(count))) {
        abort_command();
        binary_mode_off();
        return -2;
    }
    char reply[kReplyLineSize];
    const bool answered = read_response_line(reply, sizeof reply) != 0;
    if (!answered || response_code(reply) == kReplyNone) {
        // Missed or damaged, the reply may have been "0": the part then takes
        // the next `count` bytes as data, "A 1" included.
        release_binary_write(count);
        binary_mode_off();
        return -18;
    }
    const int r = return_code_result(reply);
    if (r != 1) {
        binary_mode_off();
        return r;
    }
    for (std::size_t done = 0; done < count; done += kBinaryPiece) {
        if (!port_write(data + done, std::min(kBinaryPiece, count - done))) {
            // The part still waits for the rest of the data; the echo stays
            // unknown until an "A 1" is answered.
            mark_out_of_step();
            return -2;
        }
    }
    return 1;
}

// A copy that the part answered "0" although its echo came damaged was
// carried out, but perhaps as the part got it (another source, say): the
// flash tells whether it holds what was staged. 1, -18 when it holds
// something else, or the read's code.
int copy_holds(std::uint32_t flash_address, const std::uint8_t* staged, std::size_t count)
{
    std::unique_ptr<std::uint8_t[]> back(new (std::nothrow) std::uint8_t[count]);
    if (!back)
        return -19;
    const int r = read_memory(flash_address, flash_address + static_cast<std::uint32_t>(count - 1), back.get());
    if (r != 1)
        return r;
    if (std::memcmp(back.get(), staged, count) == 0)
        return 1;
    debug_log(kLogDebug, "The flash does not hold what was copied");
    return -18;
}

int copy_to_flash(std::uint32_t flash_address, const std::uint8_t* staged, std::size_t count)
{
    // The copy's own reply tells whether the prepare took; the same holds
    // for the prepare in front of a second try.
    const auto prepare = [] {
        prepare_bank();
        return 1;
    };
    prepare();
    ConsumingCommand copy{prepare, true};
    const int r = consuming_command(copy, "C %lu %lu %lu%s", static_cast<unsigned long>(flash_address),
                                    static_cast<unsigned long>(ram_buffer_address()),
                                    static_cast<unsigned long>(count), bank_suffix().text);
    if (r != 1 || !copy.doneUnseen)
        return r;
    return copy_holds(flash_address, staged, count);
}

} // namespace

int write_memory(std::uint32_t address, const std::uint8_t* data, std::size_t count, bool to_flash)
{
    if (count == 0)
        return 1;
    const std::size_t padded = (count + 3) & ~static_cast<std::size_t>(3);
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[padded]);
    if (!copy)
        return -19;
    std::memcpy(copy.get(), data, count);
    std::memset(copy.get() + count, 0xFF, padded - count);

    if (sector_count() == 0)
        to_flash = false;
    const bool binary = selected_device().binary_transfer != 0;
    const std::size_t chunk = to_flash ? kFlashStageChunk : kRamChunk;
    const std::uint32_t base = to_flash ? ram_buffer_address() : address;

    if (binary && binary_mode_on() != 1) {
        // The part may have turned its echo off all the same.
        binary_mode_off();
        return -18;
    }
    int resends = 0;
    for (std::size_t done = 0; done < padded; done += chunk) {
        const std::size_t n = std::min(chunk, padded - done);
        const std::uint32_t target = base + static_cast<std::uint32_t>(done);
        const int r = binary ? write_chunk_binary(target, copy.get() + done, n)
                             : write_chunk_uu(target, copy.get() + done, n, resends);
        if (r != 1)
            return r;
    }
    if (binary && binary_mode_off() != 1)
        return -18;
    if (to_flash)
        return copy_to_flash(address, copy.get(), padded);
    return 1;
}

} // namespace qz
