/*
 * Runs one session against the loaded library. It sets the library's timeouts and optional log,
 * fills the connect options from the settings and the target, and connects. It then executes the
 * planned commands in order and disconnects. Each command's Outcome goes to the reporter, and the
 * first one that is not Done stops the loop and sets the exit code through exitCodeOf. A failed
 * connect returns 3, and an interruption seen before a command or after the disconnect returns
 * 130.
 */
#include "cli/session_run.h"

#include "cli/command_exec.h"
#include "cli/interrupt.h"
#include "cli/port_probe.h"

#include <cstdio>
#include <cstring>

namespace qzprog {

namespace {

std::string resultText(const IspResult* r)
{
    // A null result gives an empty text. strnlen bounds the array in case it holds no terminating
    // null.
    return r == nullptr ? std::string() : std::string(r->text, strnlen(r->text, sizeof r->text));
}

std::string statusText(int status, const std::string& text)
{
    return "status " + std::to_string(status) + ": " + text;
}

} // namespace

int runSession(QzLibrary& lib, const Settings& s, const Target& t, const std::vector<PlannedCommand>& cmds,
               const Reporter& reporter, Progress& progress)
{
    if (s.timeoutsGiven)
        lib.set_timeouts(s.shortTimeoutS, s.longTimeoutS);
    else
        lib.set_default_timeouts();
    if (!s.log.empty())
        lib.select_debug_mode(1, s.log.c_str());

    ConnectOptions o;
    // The options are zeroed first, so every field not set below, and the unused ends of the
    // string arrays, are zero.
    std::memset(&o, 0, sizeof o);
    o.oscillator_mhz = s.oscMHz;
    // snprintf cuts a port name that is too long for the array and always ends it with a null.
    std::snprintf(o.port_name, sizeof o.port_name, "%s", s.port.c_str());
    o.baud_rate = static_cast<std::int32_t>(s.baud);
    o.device_id = t.deviceNumber;
    o.high_speed = s.highSpeed ? 1 : 0;
    o.clocks = 12;
    o.half_duplex = s.halfDuplex ? 1 : 0;
    o.hardware_config = s.hardwareConfig;
    o.t1_ms = 120;
    o.t2_ms = 240;
    // When no maximum is given, it is 230400 in high-speed mode, or else the connect baud rate
    // itself.
    o.max_baud_rate = static_cast<std::int32_t>(s.maxBaud != 0 ? s.maxBaud : (s.highSpeed ? 230400 : s.baud));
    std::snprintf(o.flash_loader_path, sizeof o.flash_loader_path, "%s", t.loaderPath.c_str());
    o.flash_bank = static_cast<std::int32_t>(s.bank);

    Outcome connect;
    connect.command = "connect";
    connect.args = {s.port};
    // A total of 0 means no bar for the connect; a terminal shows only the summary from end().
    progress.begin("connect " + s.port, 0);
    const IspResult* r = lib.connect(&o, QZ_CONNECT_OPTIONS_SIZE);
    connect.seconds = progress.seconds();
    connect.libStatus = r ? r->status : 0;
    connect.libText = resultText(r);
    unsigned connectedBaud = 0;
    // On success, the first four data bytes hold the baud rate reached, high byte first: 00 01 C2
    // 00 gives 115200.
    if (r != nullptr && r->status == 1)
        connectedBaud = (unsigned(r->data[0]) << 24) | (unsigned(r->data[1]) << 16) | (unsigned(r->data[2]) << 8) |
                        r->data[3];
    if (r == nullptr || r->status != 1) {
        progress.end(false, "");
        // Ctrl+C during a connect that then fails ends as cancelled (130),
        // whatever the library's status.
        connect.status = interrupted() ? Status::Cancelled : Status::Failed;
        connect.fault = "cannot connect to the part on " + s.port + " (" + statusText(connect.libStatus, connect.libText) + ")";
        // For a port the library reports as "(in use)", the fault is replaced by whyPortRefused's
        // sentence when that sentence is not empty.
        if (connect.libText.find("(in use)") != std::string::npos) {
            const std::string why = whyPortRefused(s.port);
            if (!why.empty())
                connect.fault = why;
        }
        // A failed high-speed switch leaves the port open.
        lib.disconnect();
        reporter.report(connect);
        // A failed connect ends the run with 3, or with 130 if interrupted.
        return interrupted() ? 130 : 3;
    }
    // On a pipe only finished commands get a line.
    if (progress.mode() == ProgressMode::Terminal)
        progress.end(true, "connected on " + s.port + " at " + std::to_string(connectedBaud) + " baud");
    else
        progress.end(false, "");

    ExecContext ctx{lib, s, t, progress, connectedBaud};
    int exitCode = 0;
    for (const PlannedCommand& pc : cmds) {
        // The interruption is checked before each command, so no new command starts after one.
        if (interrupted()) {
            exitCode = 130;
            break;
        }
        const Outcome out = executeCommand(ctx, pc);
        reporter.report(out);
        // The first command that does not end Done ends the run, and later commands are not tried.
        if (out.status != Status::Done) {
            exitCode = exitCodeOf(out.status);
            break;
        }
    }
    lib.disconnect();
    // An interruption noticed only during the last command or the disconnect still ends the run
    // with 130.
    if (interrupted())
        exitCode = 130;
    return exitCode;
}

} // namespace qzprog
