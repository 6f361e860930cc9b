/*
 * Builds the loader's 16-byte command blocks and runs each exchange. exchange first lets catch_up
 * settle a reply still owed from an earlier exchange, then purges the port, sends the block and
 * waits for the reply under one long time-out. When an exchange breaks off, owe_reply records what
 * is still owed, so the next command waits for it. Programming sends a header block, then the data
 * piece by piece, with a reply awaited after each piece and one after the whole.
 */
#include "isp/extflash/commands.h"

#include <cstring>

#include "isp/core/debuglog.h"
#include "isp/core/errorcodes.h"
#include "isp/core/serialport.h"
#include "isp/extflash/reply.h"

namespace qz::ext {

namespace {

// The failure value that every exchange here returns for a block not sent or not accepted.
constexpr int kFailed = -18;

enum CommandOp : std::uint8_t { kOpProgram = 0x00, kOpEraseAll = 0x01, kOpEraseBlock = 0x02 };

void put_le(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct CommandBlock {
    std::uint8_t bytes[kCommandBlockSize];
    explicit CommandBlock(std::uint8_t op)
    {
        // Bytes a command does not set stay 0xFF, so an erase-all block is op 0x01 followed by
        // fifteen 0xFF.
        std::memset(bytes, 0xFF, sizeof bytes);
        bytes[0] = op;
    }
};

// The reply under one long time-out; lines that cannot answer are passed
// over. -1 when no reply came.
int reply_code_long(int wanted)
{
    use_long_timeouts();
    std::int32_t readMs = 0;
    std::int32_t writeMs = 0;
    // Read after the switch to long time-outs, so the write time-out is kept while the read one
    // shrinks.
    get_comm_timeouts(&readMs, &writeMs);
    const ReadDeadline deadline;
    int code = -1;
    // One deadline covers every line passed over: each read gets only the time left, and once none
    // is left the loop ends with -1.
    for (std::int32_t left = deadline.remaining_ms(); left != 0; left = deadline.remaining_ms()) {
        set_comm_timeouts(left, writeMs);
        code = read_reply_code();
        if (code == -1 || answers_command(code, wanted))
            break;
        debug_log(kLogDebug, "Line that answers no such command passed over");
        code = -1;
    }
    // The short time-outs come back on every path out of the loop.
    use_short_timeouts();
    return code;
}

// Sends a command block to a loader in step. What came in before it (a
// duplicated reply, a line the part sent unasked) answers nothing.
bool send_block(const CommandBlock& block)
{
    purge_port(0);
    return port_write(block.bytes, sizeof block.bytes) != 0;
}

int exchange(const CommandBlock& block, int wanted, const KeepGoing& keepGoing)
{
    // kAnswered returns 1 without sending the block again; both refusals end the exchange before
    // anything is sent.
    switch (catch_up(block.bytes, keepGoing)) {
    case CatchUp::kBusy:
        return kFailed;
    case CatchUp::kCancelled:
        return kErrCancelled;
    case CatchUp::kAnswered:
        return 1;
    case CatchUp::kRefused:
        return kFailed;
    case CatchUp::kInStep:
        break;
    }
    if (!send_block(block)) {
        owe_reply(nullptr, 0);
        return kFailed;
    }
    const int code = reply_code_long(wanted);
    // No reply owes this block's answer; an unknown code owes nothing specific but still leaves
    // the loader unsettled.
    if (code == -1)
        owe_reply(block.bytes, wanted);
    else if (code == kReplyUnknown)
        owe_reply(nullptr, 0); // no reply of the loader's: its own may still come
    return code == wanted ? 1 : kFailed;
}

// A program exchange that broke off may leave the loader taking data or
// answering still.
int broken_program()
{
    owe_reply(nullptr, 0);
    return kFailed;
}

} // namespace

int loader_erase_all(const KeepGoing& keepGoing)
{
    return exchange(CommandBlock(kOpEraseAll), kReplyOk, keepGoing);
}

int loader_erase_block(std::uint32_t address, const KeepGoing& keepGoing)
{
    CommandBlock block(kOpEraseBlock);
    put_le(block.bytes + 1, address, 4);
    return exchange(block, kReplyOk, keepGoing);
}

int loader_program_block(std::uint32_t address, const std::uint8_t* data, std::size_t count, std::size_t pieceSize)
{
    // pieceSize 0 is refused before the divisions below, and so is a piece count too large for the
    // 2-byte field.
    if (data == nullptr || pieceSize == 0 || count == 0 || count % pieceSize != 0 || count / pieceSize > 0xFFFF)
        return kFailed;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += data[i];
    CommandBlock block(kOpProgram);
    put_le(block.bytes + 1, static_cast<std::uint32_t>(count / pieceSize), 2);
    // The field is the negated byte sum, so the data bytes plus this field wrap to 0; bytes 1, 2
    // and 3 give 0xFFFFFFFA.
    put_le(block.bytes + 3, 0u - sum, 4);
    put_le(block.bytes + 7, address, 4);
    // With no block to match, only a loader already in step lets the program go ahead.
    if (catch_up(nullptr) != CatchUp::kInStep)
        return kFailed;
    if (!send_block(block))
        return broken_program();
    for (std::size_t at = 0; at < count; at += pieceSize) {
        // Each piece must get its own PROGOK before the next piece is written.
        if (!port_write(data + at, pieceSize) || reply_code_long(kReplyProgOk) != kReplyProgOk)
            return broken_program();
    }
    const int code = reply_code_long(kReplyOk);
    if (code == -1 || code == kReplyUnknown)
        return broken_program();
    return code == kReplyOk ? 1 : kFailed;
}

} // namespace qz::ext
