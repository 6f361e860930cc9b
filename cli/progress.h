// The progress display on standard error. On a terminal one line per
// command is redrawn in place: the command, a bar, the percentage, bytes
// done of total, the rate and the time left. Elsewhere one plain line per
// finished command and nothing else; quiet shows nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qzprog {

enum class ProgressMode { Terminal, Plain, Quiet };

// The line of the terminal display (no control characters), `width`
// columns at most.
std::string progressLine(const std::string& label, std::uint64_t done, std::uint64_t total, double seconds,
                         std::size_t width);

// "12.3 KiB" style sizes.
std::string byteSize(std::uint64_t bytes);

class Progress {
public:
    Progress(ProgressMode mode, std::FILE* out) : mode_(mode), out_(out) {}

    void begin(const std::string& label, std::uint64_t total);
    void setTotal(std::uint64_t total) { total_ = total; }
    // Bytes done so far (kept below the total until end()).
    void advance(std::uint64_t bytes);
    // The command's closing line: `summary` says how it ended.
    void end(bool done, const std::string& summary);
    double seconds() const;
    ProgressMode mode() const { return mode_; }

private:
    void draw(bool force);
    ProgressMode mode_;
    std::FILE* out_;
    std::string label_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    int lastPercent_ = -1;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace qzprog
