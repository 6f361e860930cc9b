// A part that streams lines without end (noise, doubled echoes, bare line
// feeds): every wait that drops lines and reads on still ends and fails. A
// read takes bytes already waiting even after its deadline, so while the
// line does not run dry only the loops themselves can end such a wait. (How
// soon it ends is for the benchmarks; here only that it does.)
#include "tests/isp/cortex/enginefixture.h"

#include "isp/cortex/isp_commands.h"
#include "isp/cortex/isp_connect.h"
#include "isp/cortex/isp_line.h"
#include "isp/cortex/isp_reply.h"
#include "isp/cortex/isp_step.h"
#include "isp/cortex/memtransfer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace qz;
using enginetest::EngineTest;

namespace {

// Writes `head` once, then `line` over and over until the test ends, in
// pieces large enough that the line never runs dry.
class Flood {
public:
    Flood(sim::Pty& pty, const std::string& head, const std::string& line)
        : thread_([this, &pty, head, line] {
              std::string piece;
              while (piece.size() < 512)
                  piece += line;
              pty.writeAll(head);
              while (!stop_)
                  pty.writeAll(piece);
          })
    {
    }
    ~Flood()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct FloodCase {
    const char* name;
    std::string head;
    std::string line;
    std::function<bool()> succeeds;
};

// The call runs beside the flood; a call still busy long after many
// time-outs is taken as one that would never end (the flood is then
// stopped, so that it does end).
TEST_F(EngineTest, WaitsEndWithinTheirTimeOutOnAPartThatStreamsLines)
{
    const auto echo = [] {
        char line[kReplyLineSize];
        return send_command(line, sizeof line, "J") == 1;
    };
    const auto reply = [] {
        char line[kReplyLineSize];
        return command_reply(line, sizeof line, "J") == 1;
    };
    const auto replyLine = [] {
        char line[kReplyLineSize];
        return read_response_line(line, sizeof line) == 1;
    };
    const auto readBack = [] {
        std::uint8_t bytes[4];
        return read_memory(0x1000, 0x1003, bytes) == 1;
    };
    const FloodCase cases[] = {
        {"lines that are not the echo", "", "noise\r\n", echo},
        {"line feeds where the echo is awaited", "", "\n", echo},
        {"doubled echoes where the reply is awaited", "", "J\r\n", reply},
        {"line feeds where a reply is awaited", "", "\n", replyLine},
        {"lines that are not the answer to A 1", "", "noise\r\n", [] { return restore_echo() == 1; }},
        {"lines in place of the R checksum", "R 4096 4\r\n0\r\n$````\r\n", "noise\r\n", readBack},
        {"doubled Synchronized", "ynchronized\r\nSynchronized\r\n", "Synchronized\r\n",
         [] { return synchronize(12.0) == 1; }},
    };
    for (const FloodCase& c : cases) {
        set_comm_timeouts(200, 200);
        back_in_step();
        bool ended = false;
        bool succeeded = true;
        {
            auto flood = std::make_unique<Flood>(pty, c.head, c.line);
            auto call = std::async(std::launch::async, c.succeeds);
            ended = call.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
            flood.reset();
            succeeded = call.get();
        }
        EXPECT_TRUE(ended) << c.name << ": the wait did not end while lines kept coming";
        EXPECT_FALSE(succeeded) << c.name;
        purge_port(0);
        pty.drain();
    }
}

} // namespace
