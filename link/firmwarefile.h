// The firmware file is checked before the converter leaves its firmware:
// once "FU" has gone out the converter waits in its boot loader, so a file
// that QuasmeriteARMCortex would refuse at erase, program or verify must be
// refused here. The check reads the file with the library's own HEX reader
// and places its data on the converter's LPC11C24 as the library's erase
// does; it also wants an end record, so that a file cut off at a line end
// is not taken for the whole firmware.
#pragma once

#include <string>

struct FirmwareFileCheck {
    enum Verdict {
        kUsable,
        kUnreadable, // missing, no regular file, or cannot be opened
        kNotHex,     // empty, or its first byte is no ':'
        kDamaged,    // a record, the flash or the end record is wrong
    };
    Verdict verdict = kUnreadable;
    // Why a file is refused, in parentheses, for the user: for example
    // "(no such file)", "(not an Intel HEX file: first byte 0xEF)" or
    // "(line 3: checksum)". Empty for a usable file.
    std::string reason;
};

// Runs on one thread at a time (the GUI thread): the placement uses a
// device selection of its own, apart from the library's.
FirmwareFileCheck checkFirmwareFile(const char* path);
