// Command lines to the NXP boot ROM: framing with the part's line end,
// writing (whole, or character by character in half duplex) and reading the
// echo the boot ROM sends back while its echo is on.
//
// Keeping in step after a step that broke off: isp_step.h.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace qz {

// Longest command line the engine builds, terminator included.
constexpr std::size_t kCommandLineSize = 100;

// Formats a command, appends the part's line end and sends it. With a reply
// buffer the echo is awaited (one time-out in all) and must equal the
// command; it is left in the buffer without the line end. Without one the
// line is only written. 1 on success, 0 on a failed write, a missing or
// wrong echo, or an echo that does not fit into `capacity`.
int send_command(char* reply, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int send_command_v(char* reply, std::size_t capacity, const char* format, std::va_list args);

// While the echo is awaited, every line that is not it is dropped (an echo
// of an earlier command, a stray or doubled line, a late reply), and the
// echo of an ESC in front of it is no part of it. A line that is our line
// damaged (one byte off, junk in front, or split in two lines by a byte
// that came as CR) stands in the echo's place: what comes after it
// decides, so it ends the wait without a time-out.
enum class SendOutcome {
    kSent,    // the echo came
    kFailed,  // not written, or no echo within the time-out
    kGarbled, // the part echoed the line damaged and answered that copy
    kDamaged, // (kTakeAsEcho) the echo came damaged; nothing of the answer read
};

// How a damaged echo is met.
enum class DamagedEcho {
    // A command answered by a return code: the answer to the damaged echo
    // is awaited (kGarbled), as it tells whether the part got it whole.
    kAwaitItsAnswer,
    // A line no return code answers at once (UU data, a checksum, the
    // host's "OK" or "RESEND"), or "G", whose program may cut its answer
    // short: the damaged echo is taken as the echo, and the caller reads on.
    kTakeAsEcho,
};

SendOutcome try_command_v(char* reply, std::size_t capacity, const char* format, std::va_list args);
SendOutcome try_line(DamagedEcho damaged, char* reply, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The connect handshake's lines: the first line that comes back is the
// echo, unchecked (the handshake judges it itself), and the session starts
// in step.
int send_handshake_line(char* reply, std::size_t capacity, const char* text);

// Drops a half-received command in the boot ROM: ESC, a pause, and the
// receive side purged (push-back buffer included). Whatever the part still
// sends for it comes later: the session is out of step.
void abort_command();

// The part's line end: "\r\n" on CR LF parts, else "\r".
const char* line_terminator();

} // namespace qz
