/*
 * Names the three known library kinds, finds their shared objects, and binds one of them at run
 * time. load() checks that the path is an existing regular file and opens it through the platform
 * loader. It then looks up every export by name into the public function pointers, and a single
 * missing export unloads the library again. loadKind() tries each search path in turn, and
 * identify() reads the long version text to tell the kind. Only one library is held at a time:
 * each load first drops the previous one, and the destructor drops the last.
 */
#include "cli/qzlibrary.h"

#include "platform/dynlib.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qzprog {

const char* libKindName(LibKind kind)
{
    switch (kind) {
    case LibKind::Cortex: return "cortex";
    case LibKind::Classic: return "classic";
    case LibKind::ExtFlash: return "extflash";
    case LibKind::Unknown: break;
    }
    // Unknown falls out of the switch and gets the empty name.
    return "";
}

const char* libDisplayName(LibKind kind)
{
    switch (kind) {
    case LibKind::Cortex: return "QuasmeriteARMCortex";
    case LibKind::Classic: return "Quasmerite";
    case LibKind::ExtFlash: return "QuasmeriteExtFlash";
    case LibKind::Unknown: break;
    }
    return "";
}

std::string libFileName(LibKind kind)
{
    return std::string("lib") + libDisplayName(kind) + ".so";
}

namespace {

std::string programFolder()
{
    char buf[4096];
    // /proc/self/exe links to the running program. readlink does not end the text with a null, so
    // the returned length bounds the string.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string exe(buf, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    // The trailing slash is kept, so "/opt/qz/bin/qzprog" gives "/opt/qz/bin/" and a file name can
    // be appended directly.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

template <typename F>
bool bind(void* handle, const char* name, F& fn, std::string& missing)
{
    fn = reinterpret_cast<F>(platform::librarySymbol(handle, name));
    // Only the first missing export is recorded, so the error names that one. Binding still goes
    // on for the rest.
    if (fn == nullptr && missing.empty())
        missing = name;
    return fn != nullptr;
}

} // namespace

std::vector<std::string> libSearchPaths(LibKind kind)
{
    const std::string folder = programFolder();
    const std::string file = libFileName(kind);
    // Without the program's folder, the bare file name is returned, and load() then reads it as
    // ./name in the current folder.
    if (folder.empty())
        return {file};
    // With folder "/opt/qz/bin/", the paths are "/opt/qz/bin/FILE" and then
    // "/opt/qz/bin/../lib/FILE", tried in that order by loadKind().
    return {folder + file, folder + "../lib/" + file};
}

QzLibrary::~QzLibrary() { unload(); }

void QzLibrary::unload()
{
    platform::unloadLibrary(handle_);
    handle_ = nullptr;
}

bool QzLibrary::load(const std::string& path, std::string& error)
{
    // Any library held before is dropped first, so a failed load leaves none loaded.
    unload();
    // dlopen searches the system's folders for a bare name; a name the user
    // typed is meant as a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        error = "there is no library " + path;
        return false;
    }
    // Only a regular file: a FIFO would hold the loader up.
    if (!S_ISREG(st.st_mode)) {
        error = path + " is no library file";
        return false;
    }
    handle_ = platform::loadLibrary(file.c_str());
    if (handle_ == nullptr) {
        error = "cannot load " + path + ": " + platform::libraryError();
        return false;
    }
    std::string missing;
    bind(handle_, "qz_version", version, missing);
    bind(handle_, "qz_longversion", longversion, missing);
    bind(handle_, "qz_connect", connect, missing);
    bind(handle_, "qz_disconnect", disconnect, missing);
    bind(handle_, "qz_select_debug_mode", select_debug_mode, missing);
    bind(handle_, "qz_set_timeouts", set_timeouts, missing);
    bind(handle_, "qz_set_default_timeouts", set_default_timeouts, missing);
    bind(handle_, "qz_read_signature", read_signature, missing);
    bind(handle_, "qz_bootloader_version", bootloader_version, missing);
    bind(handle_, "qz_serial_number", serial_number, missing);
    bind(handle_, "qz_erase", erase, missing);
    bind(handle_, "qz_blank_check", blank_check, missing);
    bind(handle_, "qz_program2", program2, missing);
    bind(handle_, "qz_verify", verify, missing);
    bind(handle_, "qz_read_data", read_data, missing);
    bind(handle_, "qz_read_data_to_buffer", read_data_to_buffer, missing);
    bind(handle_, "qz_reset", reset, missing);
    bind(handle_, "qz_read_crc", read_crc, missing);
    bind(handle_, "qz_read_misr", read_misr, missing);
    bind(handle_, "qz_read_security_bits", read_security_bits, missing);
    bind(handle_, "qz_program_security_bits", program_security_bits, missing);
    bind(handle_, "qz_program_eeprom", program_eeprom, missing);
    bind(handle_, "qz_read_eeprom_to_buffer", read_eeprom_to_buffer, missing);
    bind(handle_, "qz_program_eeprom_from_buffer", program_eeprom_from_buffer, missing);
    // A library lacking any one export is refused whole and unloaded. After a true return, every
    // pointer is therefore set.
    if (!missing.empty()) {
        error = path + " is no ISP library: it lacks " + missing;
        unload();
        return false;
    }
    // The path is recorded only once the load has fully succeeded.
    path_ = path;
    return true;
}

bool QzLibrary::loadKind(LibKind kind, std::string& error)
{
    std::string first;
    for (const std::string& p : libSearchPaths(kind)) {
        std::string e;
        if (load(p, e))
            return true;
        // The first error is kept, but a later one replaces a "there is no" error. So a file that
        // exists yet fails to load is reported rather than a missing one.
        if (first.empty() || first.rfind("there is no", 0) == 0)
            first = e;
    }
    error = "cannot find " + libFileName(kind) + " beside qzprog or in ../lib (" + first + ")";
    return false;
}

LibKind QzLibrary::identify() const
{
    if (longversion == nullptr)
        return LibKind::Unknown;
    const IspResult* r = longversion();
    if (r == nullptr)
        return LibKind::Unknown;
    // The text is not assumed to end with a null inside its array; strnlen bounds it.
    const std::string text(r->text, strnlen(r->text, sizeof r->text));
    for (LibKind k : {LibKind::Cortex, LibKind::Classic, LibKind::ExtFlash}) {
        const std::string name = std::string(libDisplayName(k)) + " v";
        // The display name must be followed by " v" at the start of the text. The Classic name is
        // a prefix of the other two, and without the " v" their texts would also match it.
        if (text.rfind(name, 0) == 0)
            return k;
    }
    return LibKind::Unknown;
}

} // namespace qzprog
