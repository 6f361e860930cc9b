/*
 * Turns the libraries' linked-in device tables into part lists, into lookups by name or number
 * with near-miss suggestions, and into the layout of one part. findParts and closestNames both
 * walk partsOf for each kind, so table order decides ties. Each layout function resets the layout
 * it fills, and lists the selected flash first and the erase units in table order.
 */
#include "cli/part_tables.h"

#include "isp/classic/classic_device.h"
#include "isp/classic/family_blocks.h"
#include "isp/cortex/devicetable.h"
#include "isp/cortex/sectortables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace qzprog {

namespace {

// Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative values.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Bank ends are inclusive, hence the +1 per bank; widening before the +1 keeps an end of
// 0xFFFFFFFF from wrapping to zero.
std::uint64_t cortexFlash(const qz::CortexDeviceRecord& d)
{
    std::uint64_t total = 0;
    for (int b = 0; b < qz::bank_count(d); ++b)
        total += std::uint64_t(d.banks[b].end) - d.banks[b].start + 1;
    return total;
}

// Edit distance of two short names.
std::size_t distance(const std::string& a, const std::string& b)
{
    // Levenshtein distance kept in one row, where diag carries the previous row's value left of
    // column j. For example, "lpc11x" to "lpc11c24" is 3: one substitution and two insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diag = up;
        }
    }
    return row[b.size()];
}

} // namespace

std::vector<PartEntry> partsOf(LibKind kind)
{
    std::vector<PartEntry> out;
    if (kind == LibKind::Cortex) {
        const qz::CortexDeviceRecord* t = qz::cortex_device_table();
        for (int i = 0; i < qz::kCortexDeviceCount && t[i].id != 0; ++i) {
            const qz::CortexDeviceRecord& d = t[i];
            out.push_back({kind, d.id, d.name, cortexFlash(d), std::uint64_t(d.ram_end) - d.ram_start + 1});
        }
    } else if (kind == LibKind::Classic) {
        const qz::ClassicDeviceRecord* t = qz::classic_device_table();
        for (int i = 0; i < qz::kClassicDeviceCount && t[i].number != 0; ++i)
            out.push_back({kind, t[i].number, t[i].name, t[i].flash_size, 0});
    }
    return out;
}

std::vector<PartEntry> findParts(const std::string& key, const std::vector<LibKind>& kinds)
{
    std::vector<PartEntry> out;
    const std::string k = lower(key);
    char* end = nullptr;
    // Base 0 takes decimal, 0x hex and leading-zero octal; the key counts as a number only when
    // strtol read all of it, so "lpc1769" matches by name alone.
    const long number = std::strtol(key.c_str(), &end, 0);
    const bool isNumber = !key.empty() && end != nullptr && *end == '\0';
    for (LibKind kind : kinds)
        for (const PartEntry& p : partsOf(kind))
            if ((isNumber && p.number == number) || lower(p.name) == k) {
                // A number a table holds twice counts once, as the library
                // takes the last.
                if (!out.empty() && out.back().lib == kind && out.back().number == p.number)
                    out.back() = p;
                else
                    out.push_back(p);
            }
    return out;
}

std::vector<std::string> closestNames(const std::string& key, const std::vector<LibKind>& kinds)
{
    std::vector<std::pair<std::size_t, std::string>> scored;
    const std::string k = lower(key);
    for (LibKind kind : kinds)
        for (const PartEntry& p : partsOf(kind)) {
            const std::string n = lower(p.name);
            // A name that holds the key (or is held by it) is nearer than
            // its edit distance says.
            // A name that starts like the key ("LPC11C24" for
            // "LPC11C24/301") is nearer than its whole length says.
            std::size_t d = std::min(distance(k, n), distance(k, n.substr(0, k.size())) + 1);
            // A name that holds the key scores 0; an empty key is left out, since every name holds
            // it.
            if (!k.empty() && n.find(k) != std::string::npos)
                d = 0;
            scored.emplace_back(d, p.name);
        }
    // The stable sort keeps table order among equal scores; the loop then takes the three best
    // distinct names, since one name may stand in more than one table.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& s : scored) {
        if (out.size() == 3)
            break;
        if (std::find(out.begin(), out.end(), s.second) == out.end())
            out.push_back(s.second);
    }
    return out;
}

std::uint64_t PartLayout::flashBytes() const
{
    std::uint64_t total = 0;
    for (const AddressRange& r : flash)
        total += r.size();
    return total;
}

bool cortexLayout(int number, unsigned bank, PartLayout& out, std::string& error)
{
    const qz::CortexDeviceRecord* d = qz::find_cortex_device(number);
    if (d == nullptr) {
        error = "no Cortex part has the number " + std::to_string(number);
        return false;
    }
    out = PartLayout{};
    out.known = true;
    out.name = d->name;
    out.unitWord = "sector";
    out.programBlock = d->program_block_size != 0 ? d->program_block_size : d->ram_chunk_size;
    const int banks = qz::bank_count(*d);
    // The bank is checked only when the part has banks; with none, flash and units stay empty and
    // only RAM is set.
    if (banks > 0 && bank >= static_cast<unsigned>(banks)) {
        error = std::string(d->name) + " has " + std::to_string(banks) + " flash bank" + (banks == 1 ? "" : "s") +
                " (0" + (banks > 1 ? "-" + std::to_string(banks - 1) : std::string()) + "), not " +
                std::to_string(bank);
        return false;
    }
    if (banks > 0) {
        const qz::FlashBank& sel = d->banks[bank];
        // The image stops at the boot ROM, should a bank reach it.
        std::uint64_t last = sel.end;
        // For example, a bank of 0x0–0x7FFFF with the boot ROM at 0x70000 gives the flash range
        // 0x0–0x6FFFF.
        if (d->boot_rom_base > sel.start && d->boot_rom_base <= sel.end)
            last = d->boot_rom_base - 1;
        out.flash.push_back({sel.start, last});
        for (const std::uint32_t offset : {sel.vector_checksum_address, sel.crp_address})
            out.unverified.push_back({std::uint64_t(sel.start) + offset, std::uint64_t(sel.start) + offset + 3});
        for (int b = 0; b < banks; ++b)
            if (b != static_cast<int>(bank))
                out.flash.push_back({d->banks[b].start, d->banks[b].end});
        const qz::SectorTable& t = qz::sector_table(sel.sector_table);
        // A sector is kept by its start alone, when that lies in the selected bank, so unit
        // numbers count from that bank's first sector.
        for (int i = 0; i < t.size; ++i)
            if (t.sectors[i].start >= sel.start && t.sectors[i].start <= sel.end)
                out.units.push_back({t.sectors[i].start, t.sectors[i].end});
    }
    out.ram.push_back({d->ram_start, d->ram_end});
    return true;
}

bool classicLayout(int number, PartLayout& out)
{
    const int index = qz::classic_device_index(number);
    const qz::ClassicDeviceRecord* d = qz::classic_device_at(index);
    // False when the number is not in the table or no record is found at its index; unlike
    // cortexLayout, no error text is set.
    if (index < 0 || d == nullptr)
        return false;
    out = PartLayout{};
    out.known = true;
    out.name = d->name;
    out.unitWord = "block";
    out.programBlock = d->record_size != 0 ? d->record_size * 10 : 160;
    out.flash.push_back({0, std::uint64_t(d->flash_size) - 1});
    for (int i = 0; i < d->block_count; ++i) {
        const qz::FlashBlock* b = qz::family_block(d->family, i);
        // Blocks are taken in order until the family runs out or one starts past the part's flash;
        // the last kept block is clipped to the flash end.
        if (b == nullptr || b->start >= d->flash_size)
            break;
        out.units.push_back({b->start, std::min<std::uint64_t>(b->end, d->flash_size - 1)});
    }
    // A part with no blocks gets one unit spanning all its flash, so unit 0 still exists.
    if (out.units.empty())
        out.units.push_back(out.flash.front());
    return true;
}

} // namespace qzprog
