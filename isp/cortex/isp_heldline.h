// A part that echoed our sync character holds it in a line: in command
// mode, or half-way through the connect handshake (its "Synchronized" sent,
// the host's not yet come), where it echoes every byte as well. Ending that
// line tells which: in command mode the line is answered with a return
// code; half-way, the line is no "Synchronized", and the part drops it
// silently and goes back to autobaud, where it answers the next sync
// character. So after the line's end one more sync character goes out.
// A line that gets neither answer (a transfer an earlier session left
// running takes lines as its data, and echoes the sync character at once)
// is tried once more after ESC.
#pragma once

namespace qz {

// 1 when the part answered "Synchronized" (its 'S' read: synchronize() goes
// on from there); `in_command` when it answered a return code, once the
// line holding that second sync character is ended and answered too (the
// session is then in step); 0 otherwise. Short time-outs.
int settle_held_line(int in_command);

} // namespace qz
