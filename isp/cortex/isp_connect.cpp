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
#include "isp/cortex/isp_heldline.h"
#include "isp/cortex/isp_reply.h"
#include "isp/cortex/isp_step.h"

namespace qz {

namespace {

const long BaudRateList[] = {9600, 19200, 38400, 57600, 115200, 230400};
constexpr int kBaudRates = sizeof BaudRateList / sizeof BaudRateList[0];
constexpr double kMaxBaudError = 3.0;

// How often the handshake starts, the first time included.
constexpr int kHandshakeStarts = 3;

int finish_step1(int result)
{
    use_short_timeouts();
    return result;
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

// No sync character was answered. A part in command mode with its echo off
// (an earlier session's "A 0") answers none: it gathers them into a line.
// ESC drops that line and "A 1" turns the echo on; its "0" shows command
// mode at this rate. Under the autobaud time-outs still, so a silent part
// costs only one more of them.
int echo_off_command_mode(bool high_speed)
{
    char line[8];
    const int n = std::snprintf(line, sizeof line, "\x1b" "A 1%s", line_terminator());
    char reply[kReplyLineSize];
    if (n <= 0 || !port_write(line, static_cast<std::size_t>(n)) || !read_response_line(reply, sizeof reply) ||
        response_code(reply) != reply_return_code(0))
        return finish_step1(0);
    debug_log(kLogDebug, "Part is in command mode with its echo off: echo on again");
    echo_is_on();
    back_in_step();
    return finish_step1(high_speed ? 3 : 2);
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
        return echo_off_command_mode(high_speed);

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
    } while (std::strcmp(reply, "Synchronized") == 0 && !deadline_passed(deadline));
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
