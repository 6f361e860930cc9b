// What the qzprog tests share: a folder of the test's own for the files it
// hands qzprog, Intel HEX text of a byte image, and reading files back.
#pragma once

#include "tests/cli/qzprog_child.h"
#include "tests/private_tmpdir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace clitest {

// The --json output: one object per line.
inline std::vector<nlohmann::json> jsonLines(const std::string& out)
{
    std::vector<nlohmann::json> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        v.push_back(nlohmann::json::parse(line));
    return v;
}

// Intel HEX of `bytes` from `address`: 04 records where the upper half
// changes, 16 bytes a record, the end record.
inline std::string hexOf(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    auto record = [&](std::uint32_t a, std::uint8_t type, const std::uint8_t* d, std::size_t n) {
        std::vector<std::uint8_t> r = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(a >> 8),
                                       static_cast<std::uint8_t>(a), type};
        r.insert(r.end(), d, d + n);
        std::uint8_t sum = 0;
        for (std::uint8_t b : r)
            sum = static_cast<std::uint8_t>(sum + b);
        r.push_back(static_cast<std::uint8_t>(-sum));
        text += ':';
        static const char* digits = "0123456789ABCDEF";
        for (std::uint8_t b : r) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        text += '\n';
    };
    std::uint32_t upper = 0xFFFFFFFF;
    for (std::size_t i = 0; i < bytes.size(); i += 16) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        if ((a >> 16) != upper) {
            upper = a >> 16;
            const std::uint8_t u[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            record(0, 4, u, 2);
        }
        record(a & 0xFFFF, 0, bytes.data() + i, std::min<std::size_t>(16, bytes.size() - i));
    }
    record(0, 1, nullptr, 0);
    return text;
}

// A pattern of `size` bytes that tells one address from another.
inline std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> v(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return v;
}

// A Cortex image that starts like a program (stack at the top of 8 KiB of
// RAM, entry 0x101 in Thumb mode) and whose vector checksum word (0x1C)
// already makes the first eight words add up to 0, so the part holds the
// file as it is.
inline std::vector<std::uint8_t> cortexImage(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> v = pattern(size, seed);
    const std::uint8_t start[8] = {0x00, 0x20, 0x00, 0x10, 0x01, 0x01, 0x00, 0x00};
    std::copy(start, start + 8, v.begin());
    std::uint32_t sum = 0;
    for (int w = 0; w < 7; ++w)
        sum += std::uint32_t(v[w * 4]) | std::uint32_t(v[w * 4 + 1]) << 8 | std::uint32_t(v[w * 4 + 2]) << 16 |
               std::uint32_t(v[w * 4 + 3]) << 24;
    const std::uint32_t check = 0u - sum;
    for (int i = 0; i < 4; ++i)
        v[0x1C + i] = static_cast<std::uint8_t>(check >> (8 * i));
    return v;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.enter("/tmp/qzprogtest.XXXXXX")); }

    std::string dir() const { return tmp_.path(); }
    std::string path(const std::string& name) const { return tmp_.path() + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
    ChildResult run(const std::vector<std::string>& args, bool stderrPty = false) const
    {
        return runQzprog(args, dir(), stderrPty);
    }

private:
    PrivateTmpdir tmp_;
};

} // namespace clitest
