// The parts each library knows, taken from the libraries' own device
// tables (linked in, not copied), and the layout of one part: where data
// may lie, and its numbered erase units (Cortex sectors, classic and
// external-flash blocks).
#pragma once

#include "cli/qzlibrary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzprog {

struct PartEntry {
    LibKind lib = LibKind::Unknown;
    int number = 0;
    std::string name;
    std::uint64_t flashBytes = 0;
    std::uint64_t ramBytes = 0; // 0: the table does not tell
};

// Every part of a library's table (none for ExtFlash and Unknown: the
// external-flash library takes its part from the loader file).
std::vector<PartEntry> partsOf(LibKind kind);

// The parts whose name (case does not matter) or number is `key`, in the
// tables of `kinds`.
std::vector<PartEntry> findParts(const std::string& key, const std::vector<LibKind>& kinds);

// Up to three names of those tables nearest to `key`.
std::vector<std::string> closestNames(const std::string& key, const std::vector<LibKind>& kinds);

struct AddressRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
    std::uint64_t size() const { return last - first + 1; }
    bool holds(std::uint64_t a, std::uint64_t b) const { return a >= first && b <= last; }
};

struct PartLayout {
    bool known = false;                // false: the library's table is unknown
    std::string name;                  // for messages
    std::vector<AddressRange> flash;   // the selected bank first (Cortex), or the flash
    std::vector<AddressRange> ram;     // where a Cortex read or RAM data may lie
    std::vector<AddressRange> units;   // erase units by number
    const char* unitWord = "sector";   // "sector" or "block"
    std::uint32_t programBlock = 256;  // bytes per progress step while programming
    // Words the Cortex library's verify passes over: the vector checksum,
    // which it writes itself, and the code read protection word.
    std::vector<AddressRange> unverified;
    std::uint64_t flashBytes() const;
};

// The layout of a table part; `bank` picks the Cortex flash bank. False with
// `error` when the bank is not one of the part's.
bool cortexLayout(int number, unsigned bank, PartLayout& out, std::string& error);
bool classicLayout(int number, PartLayout& out);

} // namespace qzprog
