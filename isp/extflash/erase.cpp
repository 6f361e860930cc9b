/*
 * Erases flash through the loader, either the whole flash or a set of erase blocks. In the
 * whole-flash case one erase-all is sent. Otherwise the blocks come from the bits of blockMask or
 * from what EraseBlockSink marks while the hex file loads. They gather in a sorted set that merges
 * duplicates, are all checked against flashEnd before any erase, and are then erased in ascending
 * order. Each command is retried through erase_tried, where the callback reports progress and can
 * cancel a wait for the loader.
 */
#include "isp/extflash/erase.h"

#include <set>

#include "isp/core/errorcodes.h"
#include "isp/core/ops_common.h"
#include "isp/core/programsource.h"
#include "isp/core/result.h"
#include "isp/extflash/commands.h"
#include "isp/extflash/descriptor.h"
#include "isp/extflash/flashsinks.h"
#include "isp/extflash/owedreply.h"

namespace qz::ext {

namespace {

// An erase command, tried up to kDeviceTries times. A try after one that
// broke off first waits for the loader, up to a long time-out: the caller's
// callback, with the event that announced this erase, may cancel that wait.
template <typename Command>
int erase_tried(Command command, ProgressCallback cb, int event, int value, int user)
{
    // With no callback, keepGoing stays default-built and nothing can cancel the wait.
    KeepGoing keepGoing;
    if (cb != nullptr)
        keepGoing = [=] { return report_progress(cb, event, value, 0, user); };
    // r starts as a failure, so zero tries returns it; the loop stops at success or at a cancel.
    int r = kErrOperationFailed;
    for (int i = 0; i < kDeviceTries && r != 1 && r != kErrCancelled; ++i)
        r = command(keepGoing);
    return r;
}

} // namespace

IspResult* erase_flash(int mode, unsigned blockMask, ProgressCallback cb, int user, const char* hexFile)
{
    if (!require_port())
        return isp_result();
    const LoaderDescriptor& d = loader_descriptor();
    // Without a loader connected there is no flash layout to erase by.
    if (!descriptor_values_usable(d))
        return set_result(kErrInvalidValue);
    if (mode == kEraseWholeFlash) {
        if (!report_progress(cb, QZ_EVENT_ERASE_BANK, 0, 0, user))
            return isp_result();
        const int r = erase_tried([](const KeepGoing& k) { return loader_erase_all(k); }, cb, QZ_EVENT_ERASE_BANK,
                                  0, user);
        // A cancel returns the shared result as it stands, without setting a new one.
        if (r == kErrCancelled)
            return isp_result();
        if (r != 1)
            return set_result(kErrOperationFailed, "(erasing device)");
        return set_success();
    }

    std::set<std::uint64_t> marked;
    if (mode == kEraseHexBlocks) {
        EraseBlockSink sink(d.flashStart, d.flashEnd, d.eraseBlockSize, marked);
        if (IspResult* failed = load_hex_source(hexFile, sink))
            return failed;
    } else {
        // Bit i of blockMask marks block i, so 0x5 marks blocks 0 and 2.
        for (int i = 0; i < kMaskBlocks; ++i) {
            if (blockMask & (1u << i))
                marked.insert(static_cast<std::uint64_t>(i));
        }
    }
    // A zero mask or a hex file that marked nothing is refused.
    if (marked.empty())
        return set_result(kErrInvalidValue, "(nothing to erase)");
    for (std::uint64_t b : marked) {
        // Every block is checked before any erase, so one bad block means nothing is erased. With
        // flashStart 0, block size 0x1000 and flashEnd 0xFFFF, blocks 0 to 15 pass and block 16
        // (0x10000) is refused.
        if (static_cast<std::uint64_t>(d.flashStart) + b * d.eraseBlockSize > d.flashEnd)
            return set_result_f(kErrNotSupported, "(erasing block %d)", static_cast<int>(b));
    }
    for (std::uint64_t b : marked) {
        if (!report_progress(cb, QZ_EVENT_ERASE_SECTOR, static_cast<int>(b), 0, user))
            return isp_result();
        const std::uint32_t address = static_cast<std::uint32_t>(d.flashStart + b * d.eraseBlockSize);
        const int r = erase_tried([address](const KeepGoing& k) { return loader_erase_block(address, k); }, cb,
                                  QZ_EVENT_ERASE_SECTOR, static_cast<int>(b), user);
        if (r == kErrCancelled)
            return isp_result();
        if (r != 1)
            return set_result_f(kErrOperationFailed, "(Failed to erase block %d.)", static_cast<int>(b));
    }
    return set_success();
}

} // namespace qz::ext
