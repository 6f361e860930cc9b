// One ISP library bound at run time: loaded with dlopen, every export taken
// by its name, never by number, so any of the three (or another with the
// same interface) can stand behind it.
#pragma once

#include "qz_interface.h"

#include <string>
#include <vector>

namespace qzprog {

enum class LibKind { Cortex, Classic, ExtFlash, Unknown };

// "cortex", "classic", "extflash", or "" for Unknown.
const char* libKindName(LibKind kind);
// The library's own name ("QuasmeriteARMCortex", ...), or "" for Unknown.
const char* libDisplayName(LibKind kind);
// The shared object's file name ("libQuasmeriteARMCortex.so").
std::string libFileName(LibKind kind);

// Where a named library is looked for: beside the program (the build tree)
// and in ../lib (installed).
std::vector<std::string> libSearchPaths(LibKind kind);

class QzLibrary {
public:
    QzLibrary() = default;
    ~QzLibrary();
    QzLibrary(const QzLibrary&) = delete;
    QzLibrary& operator=(const QzLibrary&) = delete;

    // Loads `path` and binds every export below; false with `error` set
    // (and nothing kept loaded) when the file or one export is missing.
    bool load(const std::string& path, std::string& error);
    // The first of libSearchPaths(kind) that loads.
    bool loadKind(LibKind kind, std::string& error);

    const std::string& path() const { return path_; }
    // Which of the three this is, told by the name in its long version
    // text; Unknown for any other library.
    LibKind identify() const;

    decltype(&::qz_version) version = nullptr;
    decltype(&::qz_longversion) longversion = nullptr;
    decltype(&::qz_connect) connect = nullptr;
    decltype(&::qz_disconnect) disconnect = nullptr;
    decltype(&::qz_select_debug_mode) select_debug_mode = nullptr;
    decltype(&::qz_set_timeouts) set_timeouts = nullptr;
    decltype(&::qz_set_default_timeouts) set_default_timeouts = nullptr;
    decltype(&::qz_read_signature) read_signature = nullptr;
    decltype(&::qz_bootloader_version) bootloader_version = nullptr;
    decltype(&::qz_serial_number) serial_number = nullptr;
    decltype(&::qz_erase) erase = nullptr;
    decltype(&::qz_blank_check) blank_check = nullptr;
    decltype(&::qz_program2) program2 = nullptr;
    decltype(&::qz_verify) verify = nullptr;
    decltype(&::qz_read_data) read_data = nullptr;
    decltype(&::qz_read_data_to_buffer) read_data_to_buffer = nullptr;
    decltype(&::qz_reset) reset = nullptr;
    decltype(&::qz_read_crc) read_crc = nullptr;
    decltype(&::qz_read_misr) read_misr = nullptr;
    decltype(&::qz_read_security_bits) read_security_bits = nullptr;
    decltype(&::qz_program_security_bits) program_security_bits = nullptr;
    decltype(&::qz_program_eeprom) program_eeprom = nullptr;
    decltype(&::qz_read_eeprom_to_buffer) read_eeprom_to_buffer = nullptr;
    decltype(&::qz_program_eeprom_from_buffer) program_eeprom_from_buffer = nullptr;

private:
    void unload();
    void* handle_ = nullptr;
    std::string path_;
};

} // namespace qzprog
