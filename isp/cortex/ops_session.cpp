/*
 * Opens and closes the ISP session with a Cortex part over a serial port, and answers the queries
 * that need only the boot ROM. op_connect checks and copies the caller's options, stores the
 * timing and oscillator values in the shared session record, selects the device entry, opens and
 * configures the port, runs the autobaud handshake and, when asked, a switch to a faster rate,
 * then maps vectors where the device record calls for it. The later operations call require_port
 * before they talk to the part. op_disconnect maps the vectors back before closing the port. Every
 * result, text included, goes through the shared IspResult.
 */
#include "isp/cortex/ops_session.h"

#include <cstdio>
#include <cstring>

#include "isp/core/debuglog.h"
#include "isp/cortex/deviceselect.h"
#include "isp/cortex/devicetable.h"
#include "isp/core/errorcodes.h"
#include "isp/cortex/isp_commands.h"
#include "isp/cortex/isp_connect.h"
#include "isp/cortex/isp_reply.h"
#include "isp/core/ops_common.h"
#include "isp/cortex/ramroutines.h"
#include "isp/core/result.h"
#include "isp/cortex/selecteddevice.h"
#include "isp/core/serialport.h"
#include "isp/core/session.h"

namespace qz {

namespace {

const char kAutobaudStep1Detail[] = " Failed to autobaud - step 1. See help/autobaud.html";

// True only when the device record has a nonzero map_when and some vector map kind. Connect then
// maps the vectors in with run_vector_map(1), and disconnect maps them back out with
// run_vector_map(0).
bool has_mapped_vectors()
{
    const CortexDeviceRecord& d = selected_device();
    return d.map_when != 0 && d.vector_map != VectorMapKind::None;
}

// Puts a text result of the engine into the IspResult with status 1.
IspResult* text_success(const char* text)
{
    // snprintf cuts a text longer than the result's field and still ends it with a terminator.
    IspResult* r = isp_result();
    std::snprintf(r->text, sizeof r->text, "%s", text);
    return set_success();
}

// A boot ROM query whose answer is the result's text ("<unknown>" while
// none came).
template <std::size_t Capacity>
IspResult* text_query(int (*query)(char*, std::size_t), const char* words)
{
    // The placeholder goes in before the port check, so a result returned before any answer
    // arrives carries it, unless the failure path sets its own text.
    std::snprintf(isp_result()->text, sizeof isp_result()->text, "%s", "<unknown>");
    if (!require_port())
        return isp_result();
    // Each caller sets Capacity from kReplyLineSize: two reply lines plus two bytes for the boot
    // code version, four plus four for the serial number.
    char text[Capacity] = {};
    const int r = query(text, sizeof text);
    if (r != 1)
        return report_engine_failure(r, words);
    return text_success(text);
}

} // namespace

IspResult* op_connect(const ConnectOptions* options, int size)
{
    debug_log(kLogDebug, "qz_connect started");
    // size must equal QZ_CONNECT_OPTIONS_SIZE exactly, so a struct of any other size is refused
    // before any of its fields is read.
    if (options == nullptr || size != QZ_CONNECT_OPTIONS_SIZE)
        return set_result(kErrNotSupported, "Only COM connections supported.");
    // A port name that fills its whole field has no end: cutting it would
    // open some other device.
    if (strnlen(options->port_name, sizeof options->port_name) == sizeof options->port_name)
        return set_result(kErrInvalidValue, "(port name too long)");
    // Works on a copy, so the caller's struct is never changed; the flash loader path is forced to
    // end inside its field.
    ConnectOptions o;
    std::memcpy(&o, options, sizeof o);
    o.flash_loader_path[sizeof o.flash_loader_path - 1] = '\0';
    // The oscillator goes to the part in whole kHz, and to a boot loader
    // update as 32 bits: NaN, infinities, negative rates and rates past that
    // range have no such value.
    const bool oscillator_fits = o.oscillator_mhz >= 0.0 && o.oscillator_mhz * 1000.0 < 4294967296.0;
    // High speed also needs a strictly positive rate: 12.0 MHz gives 12000 kHz and passes, while
    // 0.0 passes the range test but fails here. A NaN fails both comparisons in oscillator_fits
    // and is refused by one of the two checks.
    if (o.high_speed != 0 && !(oscillator_fits && o.oscillator_mhz > 0.0))
        return set_result(kErrInvalidValue,
                          "Oscillator frequency must be valid to use high speed communications mode");
    if (!oscillator_fits)
        return set_result(kErrInvalidValue, "Oscillator frequency must be valid");

    // The session record is shared, so these values stay set even when a later step of the connect
    // fails.
    SessionRecord& s = session();
    s.halfDuplex = o.half_duplex;
    s.hardwareConfig = o.hardware_config;
    s.t1Ms = o.t1_ms;
    s.t2Ms = o.t2_ms;
    s.oscillatorMHz = o.oscillator_mhz;
    // The name lookup only feeds the log header; a null logs no name, and select_device below
    // decides whether the id is usable.
    const CortexDeviceRecord* named = find_cortex_device(o.device_id);
    log_connect_header(o, named != nullptr ? named->name : nullptr);

    IspResult* selected = select_device(o.device_id, static_cast<unsigned>(o.flash_bank));
    if (selected->status != QZ_STATUS_SUCCESS)
        return selected;

    if (!open_port(o.port_name))
        return set_result(kErrCommunicate, "(in use)");
    // A port that cannot be configured is closed again before the failure is returned.
    if (!configure_port(static_cast<unsigned>(o.baud_rate), 1)) {
        close_port();
        return set_result(kErrCommunicate, "(configuration)");
    }

    const bool high_speed = o.high_speed != 0;
    const AutobaudSettings autobaud{s.autobaudReadTimeoutMs, s.autobaudWriteTimeoutMs, s.autobaudAttempts};
    long baud = o.baud_rate;
    // step2 is read only when step1 is 1; baud starts as the requested rate and may be replaced by
    // the handshake.
    int step2 = 1;
    // A return of 0 means step 1 of autobaud failed. With 1, step2 holds the outcome of step two:
    // -2 is a line error, -3 a baud error, and any other value but 1 means the oscillator
    // frequency was refused. With 2, no baud switch follows.
    const int step1 = connect_handshake(o.oscillator_mhz, high_speed, o.baud_rate, o.max_baud_rate,
                                        autobaud, &baud, &step2);
    if (step1 == 0) {
        close_port();
        return set_result(kErrOperationFailed, kAutobaudStep1Detail);
    }
    if (step1 == 1) {
        if (step2 == -2) {
            close_port();
            return set_result(kErrCommunicate, "(transmit/receive)");
        }
        if (step2 == -3) {
            close_port();
            return set_result(kErrConnectBaud, "(failed to autobaud - step 2)");
        }
        // A part that did not take the oscillator frequency is not usable.
        if (step2 != 1) {
            close_port();
            return set_result(kErrOperationFailed, "(failed to autobaud - oscillator frequency)");
        }
    }
    // The faster rate is tried only when the caller asked for it, the device record allows it, and
    // the handshake did not return 2.
    if (step1 != 2 && high_speed && selected_device().high_speed_allowed) {
        const int r = switch_baudrate(o.oscillator_mhz, o.baud_rate, o.max_baud_rate, &baud);
        // Only a negative return counts as a failure here.
        if (r < 0)
            return set_result(r);
    }
    // The rate finally in use is put into the result before the vector mapping, so the caller
    // finds it on success.
    put_result_address(0, static_cast<std::uint32_t>(baud), 4);
    if (has_mapped_vectors()) {
        const int r = run_vector_map(1);
        if (r != 1)
            return set_result(r, "(mapping vectors)");
    }
    debug_log(kLogDebug, "qz_connect successful");
    return set_success();
}

IspResult* op_disconnect()
{
    if (!require_port())
        return isp_result();
    // The map-back's return is ignored; the port is closed and success reported either way.
    if (has_mapped_vectors())
        run_vector_map(0);
    debug_log(kLogDebug, "qz_disconnect - closing comport");
    close_port();
    return set_success();
}

IspResult* op_reset(int skip_line_reset, unsigned address, unsigned flags)
{
    if (!selected_device().go_allowed)
        return set_result(kErrNotSupported);
    if (!require_port())
        return isp_result();
    // Bit value 2 starts through the vector table at address; otherwise go_for_reset runs with bit
    // 0 as its flag. Any of the upper 16 bits makes them a delay in ms after the jump, so flags
    // 0x00640001 sleeps 100 ms.
    const int r = (flags & 2u) != 0 ? run_vector_table_start(address)
                                    : go_for_reset(address, (flags & 1u) != 0);
    if (r != 1)
        return report_engine_failure(r, "go command");
    if (flags > 0xFFFFu)
        sleep_ms(static_cast<int>(flags >> 16));
    // Only exactly 1 calls skip_close_line_sequence.
    if (skip_line_reset == 1)
        skip_close_line_sequence();
    return set_success();
}

IspResult* op_read_signature()
{
    if (!require_port())
        return isp_result();
    char id[kReplyLineSize] = {};
    // r starts as a failure, so zero tries reaches the failure path; the loop stops at the first
    // try that returns 1.
    int r = -18;
    for (int i = 0; i < kDeviceTries && r != 1; ++i)
        r = read_part_id(id, sizeof id);
    // A protection answer on the last try is reported as a security violation rather than an
    // engine failure.
    if (r == kEngineProtected)
        return set_result(kErrOperationFailed, "(reading sigature - security violation)");
    if (r != 1)
        return report_engine_failure(r, "reading sigature");
    return text_success(id);
}

IspResult* op_bootloader_version()
{
    return text_query<2 * kReplyLineSize + 2>(read_boot_code_version, "bootloader version");
}

IspResult* op_serial_number()
{
    return text_query<4 * kReplyLineSize + 4>(read_serial_number, "serial number");
}

IspResult* op_activate_flash_bank(int bank)
{
    if (!require_port())
        return isp_result();
    // bank must index an existing bank, from 0 to bank_count() - 1.
    if (bank < 0 || bank >= bank_count())
        return set_result(kErrInvalidValue, "invalid flash bank number");
    const int r = activate_bank(bank);
    if (r != 1)
        return report_engine_failure(r, "activating flash bank");
    return set_success();
}

} // namespace qz
