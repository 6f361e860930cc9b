#include "isp/cortex/isp_heldline.h"

#include <cstdint>
#include <cstring>

#include "isp/core/debuglog.h"
#include "isp/core/serialport.h"
#include "isp/core/session.h"
#include "isp/cortex/devicetable.h"
#include "isp/cortex/isp_line.h"
#include "isp/cortex/isp_reply.h"
#include "isp/cortex/isp_step.h"
#include "isp/cortex/selecteddevice.h"

namespace qz {

namespace {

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

// Neither "Synchronized" nor a return code answered the line.
constexpr int kUnsettled = -1;

// Ends the held line and sends one more sync character: 1 on
// "Synchronized" (its 'S' read), `in_command` on a return code (the line of
// that second sync character ended and answered too), else kUnsettled.
int end_line_and_sync(std::uint8_t sync, int in_command)
{
    if (!end_held_line() || !port_write(&sync, 1))
        return kUnsettled;
    const ReadDeadline deadline;
    std::uint8_t first = '\n';
    while (first == '\n') {
        if (deadline_passed(deadline) || !port_read_within(&first, 1, 0, deadline))
            return kUnsettled;
    }
    if (first == 'S') {
        debug_log(kLogDebug, "Part was half-way through the handshake: synchronizing again");
        return 1;
    }
    // Our sync character echoed with nothing in front: the part took the
    // line for data, as inside a transfer, and answers nothing.
    if (first == sync)
        return kUnsettled;
    if (!read_return_code(first) || !end_held_line() || !read_return_code())
        return kUnsettled;
    debug_log(kLogDebug, "Part is in command mode");
    back_in_step();
    return in_command;
}

} // namespace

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

} // namespace qz
