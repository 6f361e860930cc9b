/*
 * Turns the settings into a target in two steps. chooseTarget() decides the library kind and the
 * part without loading anything it keeps. setupTarget() then loads that library and builds the
 * part's layout; for external flash, that layout comes from the loader file. commandSupported()
 * refuses, before any connection, the commands the chosen library or part cannot do. printParts()
 * lists the known device tables as text or as one JSON object. External flash has no table of its
 * own, and its part numbers come from the Cortex table.
 */
#include "cli/target_setup.h"

#include "cli/input_check.h"
#include "cli/progress.h"
#include "isp/classic/classic_device.h"
#include "isp/cortex/devicetable.h"
#include "isp/extflash/descriptor.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace qzprog {

namespace {

const std::vector<LibKind> kAllKinds = {LibKind::Cortex, LibKind::Classic, LibKind::ExtFlash};

std::string lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string unknownPart(const std::string& key, const std::vector<LibKind>& kinds)
{
    std::string e = "no part \"" + key + "\" in the table of ";
    bool first = true;
    // External flash has no table and is left out, so with both tables the text reads "...table of
    // A or B". The closest names follow when closestNames finds any.
    for (LibKind k : kinds)
        if (k != LibKind::ExtFlash) {
            e += std::string(first ? "" : " or ") + libDisplayName(k);
            first = false;
        }
    const std::vector<std::string> near = closestNames(key, kinds);
    if (!near.empty()) {
        e += "; closest: ";
        for (std::size_t i = 0; i < near.size(); ++i)
            e += (i ? ", " : "") + near[i];
    }
    return e + " (qzprog parts lists them all)";
}

std::string hex(std::uint64_t v)
{
    char buf[24];
    // The value gets at least eight upper-case hex digits: 0x1000 gives "0x00001000".
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace

bool chooseTarget(const Settings& s, const std::vector<Command>& commands, TargetChoice& out, std::string& error)
{
    out = TargetChoice{};
    bool needPort = false;
    // A port is needed as soon as any one command talks to the part.
    for (const Command& c : commands)
        needPort = needPort || c.needsPort();
    // An explicit --lib word decides the kind. Otherwise a --loader alone implies external flash,
    // and otherwise the kind stays Unknown so the part can decide it.
    if (s.lib == "cortex")
        out.kind = LibKind::Cortex;
    else if (s.lib == "classic")
        out.kind = LibKind::Classic;
    else if (s.lib == "extflash")
        out.kind = LibKind::ExtFlash;
    else if (!s.lib.empty()) {
        // Another file: its own long version says which of the three it is.
        QzLibrary probe;
        // The probe is unloaded when it leaves this block; setupTarget() loads the file again.
        if (!probe.load(s.lib, error))
            return false;
        out.libIsPath = true;
        out.kind = probe.identify();
    } else if (!s.loader.empty())
        out.kind = LibKind::ExtFlash;

    // External flash needs its loader only when a command talks to the part.
    if (out.kind == LibKind::ExtFlash && needPort && s.loader.empty()) {
        error = "the external-flash library needs its flash loader: --loader FILE";
        return false;
    }
    if (!s.part.empty()) {
        // With no library named, the part is looked up in both tables, and a name found in exactly
        // one table chooses the kind.
        if (out.kind == LibKind::Unknown && !out.libIsPath) {
            std::vector<PartEntry> found = findParts(s.part, {LibKind::Cortex, LibKind::Classic});
            if (found.empty()) {
                error = unknownPart(s.part, {LibKind::Cortex, LibKind::Classic});
                return false;
            }
            // A name in both tables is refused. The message shows both entries so the user can
            // pick one with --lib.
            if (found.size() > 1) {
                error = "both tables hold \"" + s.part + "\": " + libDisplayName(found[0].lib) + " (" + found[0].name +
                        ", " + std::to_string(found[0].number) + ") and " + libDisplayName(found[1].lib) + " (" +
                        found[1].name + ", " + std::to_string(found[1].number) + "); choose one with --lib";
                return false;
            }
            out.kind = found[0].lib;
            out.part = found[0];
            out.hasPart = true;
        } else if (out.kind == LibKind::Cortex || out.kind == LibKind::Classic || out.kind == LibKind::ExtFlash) {
            // The external-flash library hands the part to the Cortex
            // library that starts its loader.
            const LibKind table = out.kind == LibKind::ExtFlash ? LibKind::Cortex : out.kind;
            std::vector<PartEntry> found = findParts(s.part, {table});
            if (found.empty()) {
                error = unknownPart(s.part, {table});
                return false;
            }
            out.part = found[0];
            out.hasPart = true;
        } else {
            // A library file of unknown kind has no table, so --part must be a number no larger
            // than 0x7FFFFFFF so that it fits the int device number.
            std::uint32_t n = 0;
            if (!parseNumber(s.part, n) || n > 0x7FFFFFFF) {
                error = "--part " + s.part + ": " + s.lib +
                        " is no library whose device table qzprog knows, so --part takes the part's number there";
                return false;
            }
            out.part.number = static_cast<int>(n);
            out.part.name = s.part;
            out.hasPart = true;
        }
    } else if (needPort && out.kind != LibKind::ExtFlash) {
        // External flash can take its part from the loader file, so --part is required only for
        // the other kinds.
        error = "--part is needed to talk to a part (qzprog parts lists them)";
        return false;
    }
    if (out.kind == LibKind::Unknown) {
        // An undecided kind covers all three libraries. A library file of unknown kind has no
        // table to list and stands as Unknown in the version list.
        out.listKinds = out.libIsPath ? std::vector<LibKind>{} : kAllKinds;
        out.versionKinds = out.libIsPath ? std::vector<LibKind>{LibKind::Unknown} : kAllKinds;
    } else {
        out.listKinds = {out.kind};
        out.versionKinds = {out.libIsPath ? LibKind::Unknown : out.kind};
    }
    return true;
}

bool setupTarget(const Settings& s, const TargetChoice& choice, QzLibrary& lib, Target& out, std::string& error)
{
    out = Target{};
    out.kind = choice.kind;
    // A library given as a file is loaded from that path; a kind word is loaded from the search
    // paths.
    if (choice.libIsPath ? !lib.load(s.lib, error) : !lib.loadKind(choice.kind, error))
        return false;
    out.deviceNumber = choice.part.number;
    if (choice.kind == LibKind::Cortex) {
        if (!cortexLayout(choice.part.number, s.bank, out.layout, error))
            return false;
    } else if (choice.kind == LibKind::Classic) {
        if (!classicLayout(choice.part.number, out.layout)) {
            error = "no classic part has the number " + std::to_string(choice.part.number);
            return false;
        }
        const qz::ClassicDeviceRecord* d = qz::classic_device_at(qz::classic_device_index(choice.part.number));
        // misr is set only for a part that gives a MISR but no CRC.
        out.misr = d->misr_supported && !d->crc_supported;
        out.securityFlags = d->security_flag_count;
    } else if (choice.kind == LibKind::ExtFlash) {
        if (!checkInputFile(s.loader, error)) {
            error = "--loader: " + error;
            return false;
        }
        // A loader path that would not fit, with its null, in the connect options' fixed array is
        // refused rather than cut short.
        if (s.loader.size() >= sizeof(ConnectOptions::flash_loader_path)) {
            error = "--loader: the path is longer than the " +
                    std::to_string(sizeof(ConnectOptions::flash_loader_path) - 1) + " characters the library takes";
            return false;
        }
        qz::ext::LoaderDescriptor d{};
        qz::HexFault fault;
        if (!qz::ext::parse_loader_descriptor(s.loader.c_str(), &d, &fault)) {
            // The message names the line when the fault has one, otherwise just the fault, and
            // otherwise says that no usable description was found.
            if (fault.kind != qz::HexFault::kNone && fault.line != 0)
                error = s.loader + " line " + std::to_string(fault.line) + ": " + qz::hex_fault_words(fault.kind) +
                        " (no valid Intel HEX record)";
            else if (fault.kind != qz::HexFault::kNone)
                error = s.loader + ": " + qz::hex_fault_words(fault.kind);
            else
                error = s.loader + " holds no loader description the library can use";
            return false;
        }
        out.loaderPath = s.loader;
        const std::string device(d.deviceName, strnlen(d.deviceName, sizeof d.deviceName));
        out.layout.known = true;
        out.layout.name = "external flash";
        out.layout.unitWord = "block";
        out.layout.programBlock = d.chunkSize;
        // The flash is one range, and its erase units follow, each eraseBlockSize long with the
        // last cut at flashEnd. For example, 0x0-0xFFFFF with 64 KiB blocks gives 16 units.
        out.layout.flash.push_back({d.flashStart, d.flashEnd});
        // One erase names blocks 0-31 only; a few thousand cover every use.
        for (std::uint64_t a = d.flashStart; a <= d.flashEnd && out.layout.units.size() < 4096; a += d.eraseBlockSize)
            out.layout.units.push_back({a, std::min<std::uint64_t>(a + d.eraseBlockSize - 1, d.flashEnd)});
        out.loaderText = "flash " + hex(d.flashStart) + "-" + hex(d.flashEnd) + ", " + byteSize(d.eraseBlockSize) +
                         " blocks, loader in RAM " + hex(d.ramStart) + "-" + hex(d.ramEnd) + ", start method " +
                         std::to_string(d.startMethod) + (device.empty() ? "" : ", device " + device);
        if (!choice.hasPart) {
            // The part that start method 1 connects to, as the loader names it.
            const std::vector<PartEntry> found = findParts(device, {LibKind::Cortex});
            // Without --part, the device number comes from the loader's device name looked up in
            // the Cortex table, or is 0 when that finds nothing.
            out.deviceNumber = found.empty() ? 0 : found.front().number;
        }
    } else {
        // A library of unknown kind has no layout; the part is named as the user typed it.
        out.layout.known = false;
        out.layout.name = choice.part.name;
    }
    return true;
}

bool commandSupported(const Command& c, const Target& t, std::string& error)
{
    const char* lib = libDisplayName(t.kind);
    // refuse() fills the error and returns false, so each check ends with return refuse(...).
    auto refuse = [&](const std::string& why) {
        error = c.name + ": " + why;
        return false;
    };
    switch (t.kind) {
    case LibKind::ExtFlash:
        // External flash allows only the commands not listed here.
        if (c.kind == CmdKind::Blank || c.kind == CmdKind::Verify || c.kind == CmdKind::Read ||
            c.kind == CmdKind::Reset || c.kind == CmdKind::Crc || c.kind == CmdKind::Security ||
            c.kind == CmdKind::Eeprom)
            return refuse(std::string(lib) + " cannot do this (it erases and programs the external flash)");
        break;
    case LibKind::Cortex: {
        const qz::CortexDeviceRecord* d = qz::find_cortex_device(t.deviceNumber);
        if (c.kind == CmdKind::Crc)
            return refuse(std::string(lib) + " reads no CRC");
        // A part missing from the Cortex table (d is null) is refused EEPROM as well.
        if (c.kind == CmdKind::Eeprom && (d == nullptr || !d->eeprom_allowed))
            return refuse(t.layout.name + " has no EEPROM that " + lib + " can reach");
        // The Cortex EEPROM is written only from a binary FILE@ADDR and read only to a .bin file.
        if (c.kind == CmdKind::Eeprom && c.set && !c.binary)
            return refuse("give the EEPROM data as a binary file: FILE@ADDR");
        if (c.kind == CmdKind::Eeprom && !c.set && !c.binary)
            return refuse("the EEPROM is read to a .bin file");
        break;
    }
    case LibKind::Classic: {
        const qz::ClassicDeviceRecord* d = qz::classic_device_at(qz::classic_device_index(t.deviceNumber));
        // A part the classic table lacks gets no further checks here.
        if (d == nullptr)
            break;
        if (c.kind == CmdKind::Crc && !d->crc_supported && !d->misr_supported)
            return refuse(t.layout.name + " gives neither CRC nor MISR");
        // A single-block CRC needs a block number below block_count, while c.whole asks for the
        // whole flash.
        if (c.kind == CmdKind::Crc && !c.whole && c.first >= d->block_count)
            return refuse(t.layout.name + " has blocks 0-" + std::to_string(d->block_count - 1));
        if ((c.kind == CmdKind::Verify || c.kind == CmdKind::Read) && !d->verify_supported)
            return refuse(t.layout.name + "'s boot loader cannot read the flash back");
        // The classic EEPROM can only be written, and only from a non-binary (Intel HEX) file. A
        // read or a binary file is refused with that reason, unless the part has no EEPROM at all.
        if (c.kind == CmdKind::Eeprom && (d->eeprom_page_count == 0 || !c.set || c.binary))
            return refuse(d->eeprom_page_count == 0 ? t.layout.name + " has no EEPROM"
                                                    : std::string("the classic library programs the EEPROM from an Intel HEX file only"));
        break;
    }
    case LibKind::Unknown:
        // A blank check needs the part's layout, which an unknown library does not give.
        if (c.kind == CmdKind::Blank)
            return refuse("needs the part's sectors or blocks, which qzprog knows only for its three libraries");
        break;
    }
    return true;
}

void printParts(const std::string& pattern, const std::vector<LibKind>& kinds, bool json)
{
    const std::string p = lower(pattern);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    std::size_t shown = 0;
    if (!json)
        std::printf("%-20s %-14s %6s %10s %10s\n", "library", "part", "number", "flash", "RAM");
    for (LibKind k : kinds) {
        if (k == LibKind::ExtFlash) {
            if (!json && pattern.empty())
                std::printf("%-20s (the external flash its loader file describes: --loader FILE)\n", libDisplayName(k));
            continue;
        }
        for (const PartEntry& e : partsOf(k)) {
            // The pattern matches anywhere in a name, ignoring case, or matches a part's number
            // exactly as typed.
            if (!p.empty() && lower(e.name).find(p) == std::string::npos && std::to_string(e.number) != pattern)
                continue;
            ++shown;
            if (json) {
                nlohmann::ordered_json j;
                j["library"] = libKindName(k);
                j["name"] = e.name;
                j["number"] = e.number;
                j["flash"] = e.flashBytes;
                j["ram"] = e.ramBytes;
                list.push_back(j);
            } else {
                // A part without flash shows "none", and one without RAM shows "-".
                std::printf("%-20s %-14s %6d %10s %10s\n", libDisplayName(k), e.name.c_str(), e.number,
                            e.flashBytes ? byteSize(e.flashBytes).c_str() : "none",
                            e.ramBytes ? byteSize(e.ramBytes).c_str() : "-");
            }
        }
    }
    // A pattern with a typo in it would otherwise show an empty table.
    std::vector<LibKind> tables;
    for (LibKind k : kinds)
        if (k != LibKind::ExtFlash)
            tables.push_back(k);
    // The closest names go to stderr, so stdout holds only the table or the JSON.
    if (shown == 0 && !p.empty() && !tables.empty()) {
        const std::vector<std::string> near = closestNames(pattern, tables);
        std::string note = "qzprog: no part matches \"" + pattern + "\"";
        for (std::size_t i = 0; i < near.size(); ++i)
            note += (i ? ", " : "; closest: ") + near[i];
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    if (json) {
        nlohmann::ordered_json j;
        j["command"] = "parts";
        // args is an empty array without a pattern, or else holds the pattern alone.
        j["args"] = pattern.empty() ? nlohmann::ordered_json::array() : nlohmann::ordered_json::array({pattern});
        j["status"] = "ok";
        j["library_status"] = 1;
        j["text"] = "";
        j["seconds"] = 0.0;
        j["values"] = {{"parts", list}};
        // dump(-1) writes the object on one line, and invalid UTF-8 in a name is replaced instead
        // of throwing.
        std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    }
    std::fflush(stdout);
}

} // namespace qzprog
