// Writes, exact-count reads, receives, the push-back buffer and cancel.
#include "isp/core/serialport.h"

#include "isp/core/debuglog.h"
#include "isp/core/serialflavour.h"
#include "isp/core/serialstate.h"
#include "platform/serialline.h"

namespace qz {

namespace {

// Maps the session's "wait without limit" marker to the platform's no-limit value; any other total
// passes through unchanged as milliseconds.
int limit(std::int32_t totalMs)
{
    return totalMs == kWaitWithoutLimit ? platform::kNoTimeLimit : totalMs;
}

// Moves pushed-back bytes, the most recent first, into the buffer until it
// holds `count` bytes or none are left; returns how many it took.
std::size_t take_pushed_back(unsigned char* buffer, std::size_t count)
{
    SessionRecord& s = session();
    std::size_t taken = 0;
    // Without push-back in this serial flavour, nothing is taken and any stored bytes stay where
    // they are.
    if (!serial_flavour().pushBack)
        return 0;
    // The push-back area works as a stack, because push_back_byte stores at pushBackPos and then
    // advances it. For example, after pushing A and then B (pos 2), a request for 3 bytes yields
    // B, A and returns 2.
    while (taken < count && s.pushBackPos > 0)
        buffer[taken++] = s.pushBack[--s.pushBackPos];
    return taken;
}

} // namespace

// Returns 1 only when the platform reports the whole count written. On a failure or a short write,
// it logs the wanted and written counts and just the bytes that went out, then returns 0.
int port_write(const void* data, std::size_t count)
{
    const bool classic = serial_flavour().classicLogLines;
    if (classic)
        debug_logf("comport=%d,bytestowrite=%d\n", port_fd(), static_cast<int>(count));
    platform::LineTransfer t =
        platform::serialWrite(port_fd(), data, count, limit(session().writeTotalTimeoutMs));
    if (t.status == platform::LineIo::Done) {
        log_bytes(kLogTx, data, count);
        return 1;
    }
    if (t.status == platform::LineIo::Failed)
        log_system_error("WriteFile error", t.error);
    debug_log(kLogDebug, "WriteFile - not enough or too many bytes written");
    debug_logf("wanted to write %d bytes, written %d bytes\n", static_cast<int>(count),
               static_cast<int>(t.count));
    log_bytes(kLogTx, data, t.count);
    return 0;
}

// The end time is fixed when the object is built. When the total is unlimited, end_ is simply now
// and is never consulted.
ReadDeadline::ReadDeadline()
    : unlimited_(session().readTotalTimeoutMs == kWaitWithoutLimit),
      end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(unlimited_ ? 0 : session().readTotalTimeoutMs))
{
}

std::int32_t ReadDeadline::remaining_ms() const
{
    if (unlimited_)
        return kWaitWithoutLimit;
    // Rounding up keeps 0.4 ms of time left as a 1 ms wait instead of none. Once the end has
    // passed, the result stays 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<std::int32_t>(left) : 0;
}

namespace {

// Returns 1 only when pushed-back and freshly read bytes together make exactly `count`. `quiet`
// suppresses only the Rx byte log, not the debug lines.
int read_exact(void* buffer, std::size_t count, int quiet, std::int32_t total_ms)
{
    auto* out = static_cast<unsigned char*>(buffer);
    const int cancel = cancel_fd();
    // Clearing first keeps a cancel that was raised before this call from ending this read.
    platform::cancelSignalClear(cancel);
    const std::size_t pushed = take_pushed_back(out, count);
    // When push-back alone fills the request, the port is not read at all.
    if (pushed == count)
        return 1;

    platform::LineTransfer t =
        platform::serialRead(port_fd(), cancel, out + pushed, count - pushed, limit(total_ms));
    if (t.status == platform::LineIo::Cancelled) {
        // The consumed cancel is cleared so it does not also end the next read.
        platform::cancelSignalClear(cancel);
        debug_log(kLogDebug, "Receive cancelled");
        return 0;
    }
    // A failed read does not return here: the bytes it did get are counted and still decide the
    // result below.
    if (t.status == platform::LineIo::Failed)
        log_system_error(serial_flavour().classicLogLines ? "Readfile error" : "Readfile error (3)", t.error);
    const std::size_t got = pushed + t.count;
    if (got == count) {
        if (!quiet)
            log_bytes(kLogRx, out, got);
        return 1;
    }
    debug_log(kLogDebug, "ReadFile - not enough or too many bytes read");
    debug_logf("wanted %d bytes, read %d bytes\n", static_cast<int>(count), static_cast<int>(got));
    if (!quiet)
        log_bytes(kLogRx, out, got);
    return 0;
}

} // namespace

int port_read(void* buffer, std::size_t count, int quiet)
{
    return read_exact(buffer, count, quiet, session().readTotalTimeoutMs);
}

int port_read_within(void* buffer, std::size_t count, int quiet, const ReadDeadline& deadline)
{
    return read_exact(buffer, count, quiet, deadline.remaining_ms());
}

// Unlike read_exact, a short read that ends without cancel or failure still returns 1, with the
// actual count in *received. A null `received` is allowed.
int port_receive(void* buffer, std::size_t count, unsigned* received)
{
    auto* out = static_cast<unsigned char*>(buffer);
    unsigned ignored = 0;
    if (!received)
        received = &ignored;
    const int cancel = cancel_fd();
    platform::cancelSignalClear(cancel);
    const std::size_t pushed = take_pushed_back(out, count);
    *received = static_cast<unsigned>(pushed);
    if (pushed == count) {
        log_bytes(kLogRx, out, pushed);
        return 1;
    }

    platform::LineTransfer t = platform::serialRead(port_fd(), cancel, out + pushed, count - pushed,
                                                    limit(session().readTotalTimeoutMs));
    *received = static_cast<unsigned>(pushed + t.count);
    switch (t.status) {
    case platform::LineIo::Cancelled:
        platform::cancelSignalClear(cancel);
        debug_log(kLogDebug, "Receive cancelled");
        if (*received)
            log_bytes(kLogRx, out, *received);
        return 0;
    case platform::LineIo::Failed:
        log_system_error(serial_flavour().classicLogLines ? "Readfile error" : "Readfile error (1)", t.error);
        if (*received)
            log_bytes(kLogRx, out, *received);
        return 0;
    // Any other status counts as success whatever the count. For example, with count 10, 2 pushed
    // back and 3 read: *received is 5 and the result is 1.
    default:
        log_bytes(kLogRx, out, *received);
        return 1;
    }
}

// Reports whether a byte arrives within `ms` without consuming it: the byte is pushed back, so the
// next read returns it first. A byte already in push-back answers 1 at once.
int port_byte_within(std::int32_t ms)
{
    if (serial_flavour().pushBack && session().pushBackPos > 0)
        return 1;
    const int cancel = cancel_fd();
    platform::cancelSignalClear(cancel);
    unsigned char byte = 0;
    const platform::LineTransfer t = platform::serialRead(port_fd(), cancel, &byte, 1, limit(ms));
    if (t.status == platform::LineIo::Cancelled)
        platform::cancelSignalClear(cancel);
    // A timeout, a cancel or a failure leaves no byte, so the result is 0.
    if (t.count != 1)
        return 0;
    // The reader that takes it logs it with its line.
    push_back_byte(byte);
    return 1;
}

int cancel_receive()
{
    std::lock_guard<std::mutex> hold(cancel_signal_lock());
    // serialRead waits on this signal alongside the port and returns Cancelled once it is raised.
    // This function always returns 1.
    platform::cancelSignalRaise(cancel_fd());
    return 1;
}

int push_back_byte(unsigned char byte)
{
    SessionRecord& s = session();
    // At most kPushBackSize (32) bytes fit; a full or negative position drops the byte and returns
    // 0.
    if (s.pushBackPos < 0 || s.pushBackPos >= static_cast<int>(kPushBackSize))
        return 0;
    s.pushBack[s.pushBackPos++] = byte;
    return 1;
}

} // namespace qz
