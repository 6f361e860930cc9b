/*
 * Names and reads the boot ROM's reply lines. A line's code comes from matching it whole against a
 * keyword table, where return code n sits at code n + 4. A read collects bytes up to the CR within
 * one deadline, then waits briefly for the LF under a shortened port time-out. Any other byte
 * found there is pushed back, so the next read starts with it.
 */
#include "isp/cortex/isp_reply.h"

#include <cstdint>
#include <cstring>

#include "isp/core/debuglog.h"
#include "isp/cortex/devicetable.h"
#include "isp/cortex/selecteddevice.h"
#include "isp/core/serialport.h"
#include "isp/core/session.h"

namespace qz {

namespace {

struct ResponseKeyword {
    int code;
    const char* keyword;
};

// The zero-code entry ends the table: response_code stops on it, so its empty keyword is never
// matched. For example, "7" maps to 11, which is reply_return_code(7).
const ResponseKeyword ResponseKeywordTable[] = {
    {2, "OK"},   {3, "Synchronized"}, {24, "RESEND"},
    {4, "0"},    {5, "1"},   {6, "2"},   {7, "3"},   {8, "4"},   {9, "5"},   {10, "6"},
    {11, "7"},   {12, "8"},  {13, "9"},  {14, "10"}, {15, "11"}, {16, "12"}, {17, "13"},
    {18, "14"},  {19, "15"}, {20, "16"}, {21, "17"}, {22, "18"}, {23, "19"},
    {0, ""},
};

} // namespace

int response_code(const char* line)
{
    for (const ResponseKeyword* k = ResponseKeywordTable; k->code != 0; ++k) {
        if (std::strcmp(line, k->keyword) == 0)
            return k->code;
    }
    return kReplyNone;
}

bool is_return_code(int code)
{
    // Covers codes 4 to 23, the lines "0" to "19"; "OK", "Synchronized" and "RESEND" fall outside.
    return code >= reply_return_code(0) && code <= reply_return_code(19);
}

bool ends_with(const char* line, const char* text)
{
    const std::size_t n = std::strlen(line);
    const std::size_t t = std::strlen(text);
    // The length test keeps line + n - t inside the string. For "xx0" and "0", n = 3 and t = 1, so
    // only the last character is compared.
    return n >= t && std::strcmp(line + n - t, text) == 0;
}

bool is_decimal_word(const char* line)
{
    if (line[0] == '\0')
        return false;
    std::uint64_t value = 0;
    for (const char* c = line; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        // This is checked after each digit, so "4294967295" passes and "4294967296" fails; a long
        // digit run stops before the 64-bit value could overflow.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    return true;
}

bool is_return_code(const char* line)
{
    return is_return_code(response_code(line));
}

int read_response_line(char* buffer, std::size_t capacity)
{
    // The time-out bounds the line, not each of its bytes.
    const ReadDeadline deadline;
    return read_response_line_within(buffer, capacity, deadline);
}

bool deadline_passed(const ReadDeadline& deadline)
{
    return deadline.remaining_ms() == 0;
}

int read_response_line_within(char* buffer, std::size_t capacity, const ReadDeadline& deadline)
{
    if (buffer == nullptr || capacity == 0)
        return 0;
    std::size_t n = 0;
    buffer[0] = '\0';
    for (;;) {
        std::uint8_t byte = 0;
        if (!port_read_within(&byte, 1, 1, deadline)) {
            log_bytes(kLogRx, buffer, n);
            return 0;
        }
        // The LF of the line before, when it came after the 50 ms wait.
        if (byte == '\n' && n == 0) {
            // Reads still return bytes that are already waiting after the deadline, so a stream of
            // LFs would keep this loop going without this check.
            if (deadline_passed(deadline))
                return 0;
            continue;
        }
        if (byte == '\r')
            break;
        // One place stays free for the zero, so a capacity of 100 holds 99 characters. A longer
        // line leaves the buffer empty and its rest unread.
        if (n + 1 >= capacity) {
            log_bytes(kLogRx, buffer, n);
            debug_logf("Reply line longer than %u characters\n", static_cast<unsigned>(capacity - 1));
            buffer[0] = '\0';
            return 0;
        }
        buffer[n++] = static_cast<char>(byte);
        buffer[n] = '\0';
    }

    int saved_read = 0;
    int saved_write = 0;
    get_comm_timeouts(&saved_read, &saved_write);
    // The LF gets only kLineFeedWaitMs, and the saved time-outs are restored before the result is
    // looked at. A missing LF still counts as success.
    set_comm_timeouts(kLineFeedWaitMs, saved_write);
    std::uint8_t next = 0;
    const int got = port_read(&next, 1, 1);
    set_comm_timeouts(saved_read, saved_write);
    if (!got)
        debug_log(kLogDebug, "Line feed missing, continuing...");
    else
        keep_unless_line_feed(next);
    log_bytes(kLogRx, buffer, n);
    return 1;
}

void keep_unless_line_feed(std::uint8_t byte)
{
    if (byte == '\n')
        return;
    debug_log(kLogDebug, "Line feed missing, pushing character back to rx buffer");
    // If the push-back buffer is full, the byte is lost and only a log line records it.
    if (!push_back_byte(byte))
        debug_log(kLogDebug, "Warning: failed to push character back (push back buffer full)");
}

} // namespace qz
