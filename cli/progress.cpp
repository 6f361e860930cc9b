/*
 * Formats sizes, clock times and the one-line progress display, and drives that display through
 * begin(), advance() and end(). begin() resets the counters and the start time, and advance()
 * records the bytes done and redraws. end() writes the closing line. On a terminal, draw()
 * rewrites the line in place with a carriage return and an erase-to-end sequence, sized to the
 * terminal's width. Plain mode prints only end()'s summary, and quiet mode prints nothing.
 * advance() keeps the count below the total, so the bar reaches 100% only when end() reports
 * success.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qzprog {

std::string byteSize(std::uint64_t bytes)
{
    char buf[32];
    // Below 1 KiB the size is shown in whole bytes, and above that with one decimal: 1536 gives
    // "1.5 KiB" and 3145728 gives "3.0 MiB".
    if (bytes < 1024)
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024ull * 1024)
        std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return buf;
}

namespace {

std::string clock(double seconds)
{
    // A negative value means there is no estimate, since progressLine passes -1 when the rate is
    // zero. Anything beyond 99:59:59 also shows as dashes.
    if (seconds < 0 || seconds > 359999)
        return "--:--";
    // The time is rounded to whole seconds: 3725.4 becomes 3725 and shows as "1:02:05", while 75
    // shows as "01:15".
    const long s = static_cast<long>(seconds + 0.5);
    char buf[48];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%02ld:%02ld", s / 60, s % 60);
    return buf;
}

std::size_t terminalWidth(std::FILE* out)
{
    struct winsize ws {};
    // When the stream is not a terminal (the ioctl fails), or the terminal is narrower than 20
    // columns, the width falls back to 80.
    if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20)
        return ws.ws_col;
    return 80;
}

} // namespace

std::string progressLine(const std::string& label, std::uint64_t done, std::uint64_t total, double seconds,
                         std::size_t width)
{
    const int percent = total == 0 ? 0 : static_cast<int>(done * 100 / total);
    // A rate is taken only after 50 ms, so the first draw does not divide by a near-zero time.
    // Without a rate, the time left is -1, which clock() shows as dashes.
    const double rate = seconds > 0.05 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : -1.0;
    char tail[128];
    // A finished command tells how long it took instead of what is left.
    const bool finished = total != 0 && done >= total;
    // Example: 512 KiB of 1 MiB after 4 s gives " 50% 512.0 KiB/1.0 MiB 128.0 KiB/s 00:04 left".
    std::snprintf(tail, sizeof tail, " %3d%% %s/%s %s/s %s%s", percent, byteSize(done).c_str(),
                  byteSize(total).c_str(), byteSize(static_cast<std::uint64_t>(rate)).c_str(),
                  finished ? "in " : "", (finished ? clock(seconds) : clock(left) + " left").c_str());
    std::string head = label;
    const std::size_t tailLen = std::string(tail).size();
    // The bar takes what the label and the figures leave, 10 to 30 columns.
    std::size_t bar = 30;
    // The label plus " [" and "]" take label+3 columns. The bar gives up one column at a time
    // until the line fits or the bar is down to 10.
    while (bar > 10 && head.size() + 3 + bar + tailLen > width)
        --bar;
    // If even a 10-column bar does not fit, the label is cut and ends in "..". The cut leaves the
    // whole line one column short of width. The condition keeps the cut length positive.
    if (head.size() + 3 + bar + tailLen > width && width > tailLen + bar + 6)
        head = head.substr(0, width - tailLen - bar - 6) + "..";
    // The bar fills in proportion: at 50% a 30-column bar has 15 '#'.
    const std::size_t filled = total == 0 ? 0 : static_cast<std::size_t>(done * bar / total);
    std::string line = head + " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "]" + tail;
    // When the width is too narrow even for the figures, the end of the line is cut off.
    if (line.size() > width)
        line.resize(width);
    return line;
}

void Progress::begin(const std::string& label, std::uint64_t total)
{
    label_ = label;
    total_ = total;
    done_ = 0;
    // No percentage is -1, so the first draw after begin() is never skipped.
    lastPercent_ = -1;
    drawn_ = false;
    start_ = std::chrono::steady_clock::now();
    lastDraw_ = start_;
    // With a total of zero (as for connect), nothing is drawn until end().
    if (mode_ == ProgressMode::Terminal && total_ > 0)
        draw(true);
}

void Progress::advance(std::uint64_t bytes)
{
    // Below the total until the library says the command is done.
    done_ = total_ == 0 ? 0 : (bytes >= total_ ? total_ - 1 : bytes);
    if (mode_ == ProgressMode::Terminal && total_ > 0)
        draw(false);
}

double Progress::seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::draw(bool force)
{
    const auto now = std::chrono::steady_clock::now();
    const int percent = total_ == 0 ? 0 : static_cast<int>(done_ * 100 / total_);
    // The line is redrawn only when the percentage changes or 200 ms have passed. This keeps a
    // fast stream of advance() calls from flooding the terminal.
    if (!force && percent == lastPercent_ && now - lastDraw_ < std::chrono::milliseconds(200))
        return;
    lastPercent_ = percent;
    lastDraw_ = now;
    // The line is kept one column short of the terminal's width, so writing it never reaches the
    // last column.
    const std::size_t width = terminalWidth(out_) - 1;
    // "\r" goes back to the start of the line, and "\x1b[K" erases whatever a longer earlier line
    // left behind.
    std::fprintf(out_, "\r%s\x1b[K", progressLine(label_, done_, total_, seconds(), width).c_str());
    std::fflush(out_);
    drawn_ = true;
}

void Progress::end(bool done, const std::string& summary)
{
    if (mode_ == ProgressMode::Quiet)
        return;
    if (mode_ == ProgressMode::Terminal) {
        // On success, done is set to the total so the last draw shows 100% and the elapsed time;
        // then the line is ended.
        if (done && total_ > 0) {
            done_ = total_;
            draw(true);
            std::fprintf(out_, "\n");
        } else if (drawn_) {
            std::fprintf(out_, "\n");
        }
        // A failure is told by its own message.
        if (done && total_ == 0 && !summary.empty())
            std::fprintf(out_, "%s\n", summary.c_str());
    } else if (!summary.empty()) {
        std::fprintf(out_, "%s\n", summary.c_str());
    }
    std::fflush(out_);
}

} // namespace qzprog
