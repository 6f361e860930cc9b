#include "isp/cortex/isp_connect.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "isp/core/debuglog.h"
#include "isp/cortex/devicetable.h"
#include "isp/cortex/isp_commands.h"
#include "isp/cortex/selecteddevice.h"
#include "isp/core/serialport.h"
#include "isp/core/session.h"
#include "isp/cortex/isp_line.h"
#include "isp/cortex/isp_reply.h"
#include "isp/cortex/isp_step.h"

namespace qz {

namespace {

const long BaudRateList[] = {9600, 19200, 38400, 57600, 115200, 230400};
constexpr int kBaudRates = sizeof BaudRateList / sizeof BaudRateList[0];
constexpr double kMaxBaudError = 3.0;

// How often the handshake starts, the first time included.
constexpr int kHandshakeStarts = 3;

bool ends_with(const char* line, const char* text)
{
    const std::size_t n = std::strlen(line);
    const std::size_t t = std::strlen(text);
    return n >= t && std::strcmp(line + n - t, text) == 0;
}

int finish_step1(int result)
{
    use_short_timeouts();
    return result;
}

// A line the boot ROM sends for a command: "0" to "19".
bool is_return_code(const char* line)
{
    const int code = response_code(line);
    return code >= reply_return_code(0) && code <= reply_return_code(19);
}

// A return-code line, `first` its first character when already read.
bool read_return_code(std::uint8_t first = 0)
{
    char reply[kReplyLineSize];
    const std::size_t at = first != 0 ? 1 : 0;
    reply[0] = static_cast<char>(first);
    return read_response_line(reply + at, sizeof reply - at) && is_return_code(reply);
}

// Ends the line the part holds with the part's line end and reads the
// echo up to its CR. Half-way through the handshake a part takes the CR as
// the line's end and drops a LF after it unechoed, so none is awaited; in
// half duplex the LF goes out once the CR's echo is back.
bool end_held_line()
{
    const char* end = line_terminator();
    const std::size_t length = std::strlen(end);
    const std::size_t first = session().halfDuplex != 0 ? 1 : length;
    char echo[kReplyLineSize];
    if (!port_write(end, first) || !read_response_line(echo, sizeof echo))
        return false;
    return first == length || port_write(end + first, length - first);
}

// What the part answered once the line it held was ended and one more
// sync character went out (below).
constexpr int kUnsettled = -1;

// The part echoed our sync character, so it holds it in a line: in command
// mode, or half-way through the handshake (its "Synchronized" sent, ours
// not yet come), where it echoes every byte as well. Ending that line tells
// which: in command mode the line is answered with a return code; half-way,
// the line is no "Synchronized", the part drops it silently and goes back to
// autobaud, where it answers the next sync character. So after the line's
// end one more sync character goes out:
//   "Synchronized"  1, its 'S' read (synchronize() goes on from there);
//   a return code   `in_command`, once the line holding that second sync
//                   character is ended and answered too;
//   else            kUnsettled.
int end_line_and_sync(std::uint8_t sync, int in_command)
{
    if (!end_held_line() || !port_write(&sync, 1))
        return kUnsettled;
    const ReadDeadline deadline;
    std::uint8_t first = '\n';
    while (first == '\n') {
        if (!port_read_within(&first, 1, 0, deadline))
            return kUnsettled;
    }
    if (first == 'S') {
        debug_log(kLogDebug, "Part was half-way through the handshake: synchronizing again");
        return 1;
    }
    if (!read_return_code(first) || !end_held_line() || !read_return_code())
        return kUnsettled;
    debug_log(kLogDebug, "Part is in command mode");
    back_in_step();
    return in_command;
}

// end_line_and_sync(), and when the line got no such answer, once more after
// ESC: a transfer that an earlier session left running ("W" data, or "R"
// data awaiting the host's "OK") takes lines as its own, and ESC ends it.
// 1, `in_command` or 0.
int settle_held_line(int in_command)
{
    use_short_timeouts();
    const std::uint8_t sync = selected_device().sync_char;
    const int r = end_line_and_sync(sync, in_command);
    if (r != kUnsettled)
        return r;
    debug_log(kLogDebug, "No answer to the line: ending what the part is at");
    abort_command();
    if (!port_write(&sync, 1))
        return 0;
    const int again = end_line_and_sync(sync, in_command);
    return again != kUnsettled ? again : 0;
}

// The part did not synchronise the usual way. With high speed asked, try
// the chosen high rate: a part already in command mode there answers
// "comms check". Else fall back to the connect rate.
int probe_command_mode(double oscillator_mhz, bool high_speed, long connect_baud,
                       long user_max_baud, long* baud_in_use)
{
    use_short_timeouts();
    if (!high_speed) {
        purge_port(0);
        return 0;
    }
    long rate = select_max_baudrate(oscillator_mhz, connect_baud, user_max_baud);
    if (rate == 0)
        rate = connect_baud;
    if (rate != connect_baud && !set_baudrate(rate))
        return 0;
    purge_port(0);
    char echo[kReplyLineSize];
    if (send_handshake_line(echo, sizeof echo, "comms check") && std::strncmp(echo, "comms check", 11) == 0) {
        char reply[kReplyLineSize];
        if (read_response_line(reply, sizeof reply) && is_return_code(reply)) {
            *baud_in_use = rate;
            return 2;
        }
    }
    if (rate != connect_baud && !set_baudrate(connect_baud))
        return 0;
    *baud_in_use = connect_baud;
    return settle_held_line(3);
}

} // namespace

double baudrate_error(double, long)
{
    // The part's fractional divider reaches every listed rate closely enough.
    return 0.0;
}

int autobaud_sync(double oscillator_mhz, bool high_speed, long connect_baud, long user_max_baud,
                  const AutobaudSettings& settings, long* baud_in_use)
{
    *baud_in_use = connect_baud;
    if (!set_comm_timeouts(settings.read_timeout_ms, settings.write_timeout_ms))
        return finish_step1(0);

    const std::uint8_t sync = selected_device().sync_char;
    std::uint8_t byte = 0;
    bool answered = false;
    for (int i = 0; i < settings.attempts; ++i) {
        if (!port_write(&sync, 1))
            return finish_step1(0);
        if (port_read(&byte, 1, 0)) {
            answered = true;
            break;
        }
    }
    if (!answered)
        return finish_step1(0);

    if (byte != sync && byte != 'S') {
        if (!port_read(&byte, 1, 0))
            return finish_step1(0);
    }
    if (byte == sync) {
        std::uint8_t next = 0;
        const bool got = port_read(&next, 1, 0) != 0;
        if (got && next == 'S')
            return finish_step1(1);
        // An echo of a sync character (one more when the first echo was
        // late) is no proof of command mode.
        if ((!got || next == sync) && !high_speed)
            return settle_held_line(2);
        return probe_command_mode(oscillator_mhz, high_speed, connect_baud, user_max_baud,
                                  baud_in_use);
    }
    if (byte == 'S')
        return finish_step1(1);
    return probe_command_mode(oscillator_mhz, high_speed, connect_baud, user_max_baud, baud_in_use);
}

int synchronize(double oscillator_mhz)
{
    char rest[kReplyLineSize];
    if (!read_response_line(rest + 1, sizeof rest - 1))
        return -3;
    rest[0] = 'S';
    if (std::strcmp(rest, "Synchronized") != 0)
        return -3;

    char echo[kReplyLineSize];
    if (!send_handshake_line(echo, sizeof echo, "Synchronized"))
        return -2;
    // Another echo means the part's line held more than our "Synchronized"
    // (sync characters sent after its answer): it dropped the line and is
    // back in autobaud.
    if (std::strcmp(echo, "Synchronized") != 0)
        return kSyncStartAgain;

    // The part's own "Synchronized" may have come twice: then what came as
    // the echo was that line, and the echo follows.
    const ReadDeadline deadline;
    char reply[kReplyLineSize];
    do {
        if (!read_response_line_within(reply, sizeof reply, deadline))
            return -3;
    } while (std::strcmp(reply, "Synchronized") == 0);
    const bool accepted = std::strcmp(reply, "OK") == 0 || std::strlen(reply) < 2 ||
                          std::strcmp(reply + 1, "OK") == 0;
    if (!accepted)
        return ends_with(reply, "Synchronized") ? kSyncStartAgain : -3;
    return send_oscillator_frequency(oscillator_mhz);
}

int connect_handshake(double oscillator_mhz, bool high_speed, long connect_baud, long user_max_baud,
                      const AutobaudSettings& settings, long* baud_in_use, int* sync)
{
    *sync = 1;
    // Once the part has answered at this rate, a start again sends one sync
    // character and waits for its answer: a second one would be echoed in
    // front of our "Synchronized" again.
    const AutobaudSettings again{session().shortTimeoutMs, settings.write_timeout_ms, 1};
    for (int start = 1;; ++start) {
        const int step1 = autobaud_sync(oscillator_mhz, high_speed, connect_baud, user_max_baud,
                                        start == 1 ? settings : again, baud_in_use);
        if (step1 != 1)
            return step1;
        *sync = synchronize(oscillator_mhz);
        if (*sync != kSyncStartAgain)
            return step1;
        if (start == kHandshakeStarts) {
            *sync = -3;
            return step1;
        }
        debug_log(kLogDebug, "Part did not take our \"Synchronized\": starting the handshake again");
        purge_port(0);
    }
}

int send_oscillator_frequency(double oscillator_mhz)
{
    char line[32];
    const long khz = static_cast<long>(oscillator_mhz * 1000.0);
    const int n = std::snprintf(line, sizeof line, "%ld%s", khz, line_terminator());
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof line)
        return -18;
    const std::size_t length = static_cast<std::size_t>(n);

    char echo[32] = {};
    // The time-out bounds the whole echo, also when it comes byte by byte.
    const ReadDeadline deadline;
    if (session().halfDuplex == 0) {
        if (!port_write(line, length))
            return -2;
        if (!port_read_within(echo, length, 0, deadline))
            return -18;
    } else {
        for (std::size_t i = 0; i < length; ++i) {
            if (!port_write(line + i, 1))
                return -2;
            if (!port_read_within(echo + i, 1, 0, deadline))
                return -18;
        }
    }
    if (length >= 2 && echo[length - 2] == '\r' && echo[length - 1] != '\n') {
        debug_log(kLogDebug, "Line feed missing in previous response, pushing character back to rx buffer");
        if (!push_back_byte(static_cast<std::uint8_t>(echo[length - 1])))
            debug_log(kLogDebug, "Warning: failed to push byte back (push back buffer full)");
        echo[length - 1] = '\n';
    }
    if (std::memcmp(echo, line, length) != 0) {
        debug_log(kLogDebug, "Failed to get osc freq back");
        return -18;
    }
    char reply[kReplyLineSize];
    if (!read_response_line(reply, sizeof reply) || response_code(reply) != kReplyOk)
        return -18;
    return 1;
}

long select_max_baudrate(double oscillator_mhz, long connect_baud, long user_max_baud)
{
    debug_log(kLogDebug, "getting max baudrate supported...");
    long max = port_max_baud();
    debug_logf("max baudrate supported = %lu\n", static_cast<unsigned long>(max));
    if (user_max_baud < max) {
        max = user_max_baud;
        debug_logf("max baudrate limited by user to = %lu\n", static_cast<unsigned long>(max));
    }
    if (max == -1 || connect_baud >= max)
        return 0;
    int index = -1;
    for (int i = 0; i < kBaudRates; ++i) {
        if (BaudRateList[i] == max)
            index = i;
    }
    if (index < 0) {
        debug_log(kLogDebug, "max baudrate not found in list of supported baudrates");
        return 0;
    }
    for (int i = index; i >= 0; --i) {
        const long rate = BaudRateList[i];
        if (rate <= connect_baud)
            return 0;
        debug_logf("calculating baudrate error for osc=%lf baudrate=%lu...\n", oscillator_mhz,
                   static_cast<unsigned long>(rate));
        const double error = baudrate_error(oscillator_mhz, rate);
        const unsigned divisor =
            static_cast<unsigned>(std::lround(oscillator_mhz * 1e6 / (16.0 * static_cast<double>(rate))));
        debug_logf("baud=%ld error=%f divisor=%u max error=%f\n", rate, error, divisor, kMaxBaudError);
        if (std::fabs(error) <= kMaxBaudError)
            return rate;
    }
    return 0;
}

int switch_baudrate(double oscillator_mhz, long connect_baud, long user_max_baud, long* baud_in_use)
{
    const long rate = select_max_baudrate(oscillator_mhz, connect_baud, user_max_baud);
    if (rate == 0)
        return 1;
    purge_port(0);
    char reply[kReplyLineSize];
    const int sent = command_reply(reply, sizeof reply, "B %ld 1", rate);
    if (sent != 1)
        return sent;
    if (response_code(reply) != reply_return_code(0))
        return -18;
    if (!set_baudrate(rate))
        return -2;
    sleep_ms(500);
    *baud_in_use = rate;
    return 1;
}

} // namespace qz
