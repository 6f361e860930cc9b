// Reading an Intel HEX file back into bytes, for comparing a read-back
// with the image it should hold.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace clitest {

// Address -> byte of every data record; false on a line that is no record.
inline bool parseHex(const std::string& text, std::map<std::uint32_t, std::uint8_t>& out)
{
    std::istringstream in(text);
    std::string line;
    std::uint32_t base = 0;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] != ':' || line.size() < 11)
            return false;
        auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16)); };
        const std::size_t n = byteAt(0);
        const std::uint32_t a = std::uint32_t(byteAt(1)) << 8 | byteAt(2);
        const std::uint8_t type = byteAt(3);
        if (type == 4)
            base = (std::uint32_t(byteAt(4)) << 8 | byteAt(5)) << 16;
        else if (type == 0)
            for (std::size_t i = 0; i < n; ++i)
                out[base + a + static_cast<std::uint32_t>(i)] = byteAt(4 + i);
    }
    return true;
}

// The bytes from `first` on, as many as `size`, from a parsed file (0x100
// marks an address the file lacks).
inline std::vector<int> bytesFrom(const std::map<std::uint32_t, std::uint8_t>& m, std::uint32_t first, std::size_t size)
{
    std::vector<int> v(size, 0x100);
    for (std::size_t i = 0; i < size; ++i) {
        auto it = m.find(first + static_cast<std::uint32_t>(i));
        if (it != m.end())
            v[i] = it->second;
    }
    return v;
}

} // namespace clitest
