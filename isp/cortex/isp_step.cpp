#include "isp/cortex/isp_step.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "isp/core/debuglog.h"
#include "isp/core/serialport.h"
#include "isp/core/session.h"
#include "isp/cortex/isp_line.h"
#include "isp/cortex/isp_reply.h"

namespace qz {

namespace {

// Commands whose echo did not come before their try gave up, oldest first.
// Their echoes, when they do come, come before any later one.
constexpr std::size_t kOwedEchoes = 8;
struct OwedEchoes {
    char text[kOwedEchoes][kCommandLineSize];
    std::size_t count = 0;
};
OwedEchoes g_owed;

// Raw bytes of a binary read that broke off may still come, without a line
// end of their own: they run into the next line.
bool g_raw_may_follow = false;

unsigned long g_lines_dropped = 0;
bool g_after_abort = false;

// Owed echoes mean something only while the session is out of step; a
// fresh port starts in step and owes nothing.
OwedEchoes& owed()
{
    if (!line_out_of_step())
        g_owed.count = 0;
    return g_owed;
}

} // namespace

void back_in_step()
{
    session().lateReplyOwed = 0;
    g_owed.count = 0;
    g_raw_may_follow = false;
}

// Like the owed echoes, this holds only while the session is out of step.
bool raw_may_follow()
{
    if (!line_out_of_step())
        g_raw_may_follow = false;
    return g_raw_may_follow;
}

bool line_is(const char* line, const char* text)
{
    if (std::strcmp(line, text) == 0)
        return true;
    if (!raw_may_follow())
        return false;
    return text[0] != '\0' && ends_with(line, text);
}

void owe_echo(const char* text)
{
    OwedEchoes& o = owed();
    if (o.count == kOwedEchoes) {
        std::memmove(o.text[0], o.text[1], sizeof o.text[0] * (kOwedEchoes - 1));
        --o.count;
    }
    std::snprintf(o.text[o.count++], kCommandLineSize, "%s", text);
}

bool settle_owed_echo(const char* line)
{
    OwedEchoes& o = owed();
    for (std::size_t i = 0; i < o.count; ++i) {
        if (!line_is(line, o.text[i]))
            continue;
        const std::size_t left = o.count - i - 1;
        std::memmove(o.text[0], o.text[i + 1], sizeof o.text[0] * left);
        o.count = left;
        return true;
    }
    return false;
}

void forget_owed_echoes()
{
    g_owed.count = 0;
}

void note_line_dropped()
{
    ++g_lines_dropped;
}

unsigned long lines_dropped()
{
    return g_lines_dropped;
}

bool answer_goes_on()
{
    // A LF that came late is the end of the answer's last line.
    for (int look = 0;; ++look) {
        if (!port_byte_within(kAnswerTailMs))
            return false;
        std::uint8_t byte = 0;
        if (!port_read(&byte, 1, 1))
            return false;
        if (byte != '\n' || look == 1) {
            push_back_byte(byte);
            break;
        }
    }
    debug_log(kLogDebug, "More of the answer came after its value was taken");
    mark_out_of_step();
    return true;
}

void note_abort()
{
    g_after_abort = true;
}

bool next_line_follows_abort()
{
    if (!line_out_of_step())
        g_after_abort = false;
    return g_after_abort;
}

void line_went_out()
{
    g_after_abort = false;
}

void mark_out_of_step()
{
    session().lateReplyOwed = 1;
}

bool line_out_of_step()
{
    return session().lateReplyOwed != 0;
}

void mark_raw_data_may_follow()
{
    mark_out_of_step();
    g_raw_may_follow = true;
}

int let_line_go_quiet()
{
    std::int32_t saved_read = 0;
    std::int32_t saved_write = 0;
    get_comm_timeouts(&saved_read, &saved_write);
    const ReadDeadline bound;
    set_comm_timeouts(kQuietLineMs, saved_write);
    unsigned dropped = 0;
    int quiet = 0;
    for (;;) {
        std::uint8_t bytes[64];
        unsigned got = 0;
        if (!port_receive(bytes, sizeof bytes, &got))
            break;
        if (got == 0) {
            quiet = 1;
            break;
        }
        dropped += got;
        if (bound.remaining_ms() == 0)
            break;
    }
    set_comm_timeouts(saved_read, saved_write);
    if (dropped != 0)
        debug_logf("Dropped %u bytes of earlier answers\n", dropped);
    if (!quiet)
        debug_log(kLogDebug, "The line did not go quiet");
    return quiet;
}

void echo_may_be_off()
{
    session().echoMayBeOff = 1;
}

void echo_is_on()
{
    session().echoMayBeOff = 0;
}

bool echo_known_on()
{
    return session().echoMayBeOff == 0;
}

} // namespace qz
