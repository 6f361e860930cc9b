#include "isp/cortex/isp_line.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "isp/core/debuglog.h"
#include "isp/cortex/devicetable.h"
#include "isp/cortex/isp_commands.h"
#include "isp/cortex/isp_reply.h"
#include "isp/cortex/isp_step.h"
#include "isp/cortex/selecteddevice.h"
#include "isp/core/serialport.h"
#include "isp/core/session.h"

namespace qz {

namespace {

enum EchoStep { kEchoMore, kEchoDone, kEchoFailed };

bool full_duplex() { return session().halfDuplex == 0; }

void restore_saved_timeouts()
{
    SessionRecord& s = session();
    set_comm_timeouts(s.savedReadTimeoutMs, s.savedWriteTimeoutMs);
}

// Reads one echo character into reply[pos]. The state (waiting for the LF
// after a CR on CR LF parts) lives in the driver state, so it survives
// between the calls of one line.
// The echo's time-out bounds the whole echo; the short line-feed wait after
// its CR is a time-out of its own.
EchoStep read_echo_char(char* reply, std::size_t capacity, std::size_t& pos, const ReadDeadline& deadline)
{
    SessionRecord& s = session();
    std::uint8_t byte = 0;
    const int got = s.echoLineFeedState == 0 ? port_read_within(&byte, 1, 1, deadline) : port_read(&byte, 1, 1);
    if (!got) {
        if (full_duplex())
            log_bytes(kLogRx, reply, pos);
        if (s.echoLineFeedState != 0)
            restore_saved_timeouts();
        s.echoLineFeedState = 0;
        return kEchoFailed;
    }
    if (s.echoLineFeedState == 0) {
        // The LF of a line before, whose CR ended it.
        if (byte == '\n' && pos == 0)
            return deadline_passed(deadline) ? kEchoFailed : kEchoMore;
        if (byte == '\r') {
            if (!selected_device().crlf)
                return kEchoDone;
            get_comm_timeouts(&s.savedReadTimeoutMs, &s.savedWriteTimeoutMs);
            set_comm_timeouts(kLineFeedWaitMs, s.savedWriteTimeoutMs);
            s.echoLineFeedState = 1;
            return kEchoMore;
        }
        // No echo holds a NUL; one of raw bytes would cut the line short.
        if (byte == '\0' && raw_may_follow())
            return deadline_passed(deadline) ? kEchoFailed : kEchoMore;
        if (pos + 1 >= capacity && raw_may_follow() && capacity > 2) {
            if (deadline_passed(deadline))
                return kEchoFailed;
            // Raw bytes: only the line's end can be an echo.
            const std::size_t keep = (capacity - 1) / 2;
            std::memmove(reply, reply + pos - keep, keep);
            pos = keep;
        }
        if (pos + 1 >= capacity) {
            if (full_duplex())
                log_bytes(kLogRx, reply, pos);
            debug_logf("Echo longer than %u characters\n", static_cast<unsigned>(capacity - 1));
            return kEchoFailed;
        }
        reply[pos++] = static_cast<char>(byte);
        reply[pos] = '\0';
        return kEchoMore;
    }
    restore_saved_timeouts();
    s.echoLineFeedState = 0;
    keep_unless_line_feed(byte);
    return kEchoDone;
}

// What a whole line read where an echo was awaited is.
enum class EchoVerdict { kOurs, kDropped, kAnswersDamaged, kOursDamaged };

// An echoed ESC drops the line in front of it in the part: the echo starts
// after the last one (a late echo of an abort's ESC included).
void drop_through_escape(char* line)
{
    const char* esc = std::strrchr(line, '\x1b');
    if (esc != nullptr)
        std::memmove(line, esc + 1, std::strlen(esc + 1) + 1);
}

// Our line as the part got it, damaged on the way: one byte off, or with
// junk in front (a damaged ESC left in the part's line).
bool looks_like_damaged_echo(const char* line, const char* expected)
{
    const std::size_t n = std::strlen(line);
    const std::size_t t = std::strlen(expected);
    if (t == 0)
        return false;
    if (n > t)
        return ends_with(line, expected);
    if (n != t)
        return false;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i)
        differ += line[i] != expected[i] ? 1 : 0;
    return differ == 1;
}

// Reads lines until our echo; `written` characters of the line are still to
// be written one by one after each echo character (half duplex).
class EchoScan {
public:
    // `expected` null: the first line is taken as it is.
    EchoScan(char* reply, std::size_t capacity, const char* expected, DamagedEcho damaged)
        : reply_(reply), capacity_(capacity), expected_(expected), damagedUse_(damaged)
    {
    }

    // One character more; kEchoDone once our echo is complete.
    EchoStep step()
    {
        const EchoStep s = read_echo_char(reply_, capacity_, pos_, deadline_);
        if (s != kEchoDone)
            return s == kEchoFailed ? fail() : kEchoMore;
        if (full_duplex())
            log_bytes(kLogRx, reply_, pos_);
        if (expected_ != nullptr)
            drop_through_escape(reply_);
        switch (judge()) {
        case EchoVerdict::kOurs:
            if (expected_ != nullptr)
                back_in_step();
            return kEchoDone;
        case EchoVerdict::kAnswersDamaged:
            // The part answered a line that was not ours: this try is
            // over, and our echo is owed by nobody.
            garbled_ = true;
            mark_out_of_step();
            return kEchoFailed;
        case EchoVerdict::kOursDamaged:
            // In our echo's place: the session stays in step.
            damagedTaken_ = true;
            return kEchoDone;
        case EchoVerdict::kDropped:
            break;
        }
        pos_ = 0;
        reply_[0] = '\0';
        return deadline_passed(deadline_) ? fail() : kEchoMore;
    }

    EchoStep finish()
    {
        EchoStep s = kEchoMore;
        while (s == kEchoMore)
            s = step();
        return s;
    }

    SendOutcome outcome(EchoStep s) const
    {
        if (s == kEchoDone)
            return damagedTaken_ ? SendOutcome::kDamaged : SendOutcome::kSent;
        return garbled_ ? SendOutcome::kGarbled : SendOutcome::kFailed;
    }

private:
    EchoVerdict judge()
    {
        if (expected_ == nullptr)
            return EchoVerdict::kOurs;
        if (settle_owed_echo(reply_)) {
            if (line_is(reply_, expected_))
                settledSame_ = true;
            debug_log(kLogDebug, "Echo of an earlier command dropped");
            note_line_dropped();
            return EchoVerdict::kDropped;
        }
        if (line_is(reply_, expected_))
            return EchoVerdict::kOurs;
        const bool splitEnd = ends_split_echo();
        keep_front();
        const int code = response_code(reply_);
        if (code == kReplyNone || splitEnd) {
            unknownSeen_ = true;
            if (splitEnd || looks_like_damaged_echo(reply_, expected_)) {
                if (damagedUse_ == DamagedEcho::kTakeAsEcho) {
                    debug_log(kLogDebug, "Echo came back damaged");
                    return EchoVerdict::kOursDamaged;
                }
                damaged_ = true;
            }
        } else if (damaged_ && is_return_code(code)) {
            debug_log(kLogDebug, "The part answered the command as it got it, damaged");
            return EchoVerdict::kAnswersDamaged;
        }
        debug_log(kLogDebug, "Line that is not the echo dropped");
        note_line_dropped();
        return EchoVerdict::kDropped;
    }

    // Whether this line is the end of our echo whose front came as the line
    // before, one byte (the one that came as CR) between them.
    bool ends_split_echo() const
    {
        if (!hasFront_)
            return false;
        const std::size_t p = std::strlen(front_);
        const std::size_t t = std::strlen(expected_);
        const std::size_t e = std::strlen(reply_);
        // Two empty lines are no echo of a one-character line.
        return p + e > 0 && p + 1 + e == t && std::strcmp(expected_ + p + 1, reply_) == 0;
    }

    void keep_front()
    {
        const std::size_t n = std::strlen(reply_);
        hasFront_ = n < std::strlen(expected_) && std::strncmp(expected_, reply_, n) == 0;
        if (hasFront_)
            std::snprintf(front_, sizeof front_, "%s", reply_);
    }

    EchoStep fail()
    {
        if (expected_ != nullptr) {
            // Our echo may still come. When an owed echo equal to ours came
            // and then nothing, that one was ours: owing it again would make
            // every retry of the command take its predecessor's echo. A line
            // (or part of one) that may have been ours, damaged, owes
            // nothing either: the retry's own echo would be taken for it.
            if (settledSame_)
                forget_owed_echoes();
            else if (!unknownSeen_ && pos_ == 0)
                owe_echo(expected_);
        }
        mark_out_of_step();
        return kEchoFailed;
    }

    char* reply_;
    std::size_t capacity_;
    const char* expected_;
    const DamagedEcho damagedUse_;
    // A line that was the front of our echo: a byte of it may have come as
    // CR, and its end follow as a line of its own.
    char front_[kReplyLineSize] = {};
    bool hasFront_ = false;
    std::size_t pos_ = 0;
    bool settledSame_ = false;
    bool unknownSeen_ = false;
    bool damaged_ = false;
    bool garbled_ = false;
    bool damagedTaken_ = false;
    const ReadDeadline deadline_;
};

// `checked` null: the handshake's lines, whose first line back is taken.
SendOutcome send_framed(char* reply, std::size_t capacity, const char* line, std::size_t length,
                        const DamagedEcho* checked)
{
    if (reply != nullptr && capacity == 0)
        reply = nullptr;
    if (reply != nullptr)
        reply[0] = '\0';
    if (reply != nullptr && checked && !echo_known_on() && restore_echo() != 1)
        return SendOutcome::kFailed;
    // Without an echo to mark where the answer starts, and in half duplex,
    // where each character's echo is awaited, stale bytes must be gone first.
    if ((reply == nullptr || !full_duplex()) && line_out_of_step() && !let_line_go_quiet())
        return SendOutcome::kFailed;
    line_went_out();

    // The echo to await: the line without its terminator.
    char expected[kCommandLineSize];
    const std::size_t end_length = std::strlen(line_terminator());
    const std::size_t text_length = length >= end_length ? length - end_length : length;
    std::snprintf(expected, sizeof expected, "%.*s", static_cast<int>(text_length), line);

    if (full_duplex() || reply == nullptr) {
        if (!port_write(line, length))
            return SendOutcome::kFailed;
        if (reply == nullptr)
            return SendOutcome::kSent;
        EchoScan scan(reply, capacity, checked ? expected : nullptr, checked ? *checked : DamagedEcho::kAwaitItsAnswer);
        return scan.outcome(scan.finish());
    }

    EchoScan scan(reply, capacity, checked ? expected : nullptr, checked ? *checked : DamagedEcho::kAwaitItsAnswer);
    EchoStep step = kEchoMore;
    for (std::size_t i = 0; i < length; ++i) {
        if (!port_write(line + i, 1))
            return SendOutcome::kFailed;
        if (step == kEchoMore) {
            step = scan.step();
            if (step == kEchoFailed)
                return scan.outcome(step);
        }
    }
    if (step == kEchoMore)
        step = scan.finish();
    return scan.outcome(step);
}

SendOutcome format_and_send(char* reply, std::size_t capacity, const DamagedEcho* checked, const char* format,
                            std::va_list args)
{
    if (reply != nullptr && capacity > 0)
        reply[0] = '\0';
    char line[kCommandLineSize];
    const char* end = line_terminator();
    const std::size_t end_length = std::strlen(end);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    if (n < 0 || static_cast<std::size_t>(n) + end_length >= sizeof line) {
        debug_log(kLogDebug, "Command line too long");
        return SendOutcome::kFailed;
    }
    std::memcpy(line + n, end, end_length + 1);
    return send_framed(reply, capacity, line, static_cast<std::size_t>(n) + end_length, checked);
}

SendOutcome format_and_send_list(char* reply, std::size_t capacity, const DamagedEcho* checked, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
SendOutcome format_and_send_list(char* reply, std::size_t capacity, const DamagedEcho* checked, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const SendOutcome result = format_and_send(reply, capacity, checked, format, args);
    va_end(args);
    return result;
}

} // namespace

const char* line_terminator()
{
    return selected_device().crlf ? "\r\n" : "\r";
}

SendOutcome try_command_v(char* reply, std::size_t capacity, const char* format, std::va_list args)
{
    const DamagedEcho damaged = DamagedEcho::kAwaitItsAnswer;
    return format_and_send(reply, capacity, &damaged, format, args);
}

SendOutcome try_line(DamagedEcho damaged, char* reply, std::size_t capacity, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const SendOutcome result = format_and_send(reply, capacity, &damaged, format, args);
    va_end(args);
    return result;
}

int send_command_v(char* reply, std::size_t capacity, const char* format, std::va_list args)
{
    return try_command_v(reply, capacity, format, args) == SendOutcome::kSent ? 1 : 0;
}

int send_command(char* reply, std::size_t capacity, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int result = send_command_v(reply, capacity, format, args);
    va_end(args);
    return result;
}

int send_handshake_line(char* reply, std::size_t capacity, const char* text)
{
    back_in_step();
    echo_is_on();
    return format_and_send_list(reply, capacity, nullptr, "%s", text) == SendOutcome::kSent ? 1 : 0;
}

void abort_command()
{
    const std::uint8_t esc = 0x1B;
    port_write(&esc, 1);
    sleep_ms(100);
    purge_port(0);
    mark_out_of_step();
    note_abort();
}

} // namespace qz
