// The fixture of the tests whose faults must cost a call nothing: each case
// strikes a fresh session, its call must succeed without waiting out a
// time-out (as the diagnostic log counts them), and the calls after it are
// in step.
#pragma once

#include "tests/isp/cortex/instepfixture.h"

#include <cstdint>
#include <functional>
#include <string>

namespace insteptest {

using sim::LineAction;
using sim::LineFault;

// A line of its own with this text goes out in front of the struck one.
inline LineFault strayLine(const std::string& command, int line, const std::string& text)
{
    LineFault f = lineFault(command, line, LineAction::Stray);
    f.garbage = text;
    return f;
}

inline sim::InputFlip inputFlip(const std::string& command, std::size_t at, std::uint8_t mask)
{
    sim::InputFlip f;
    f.command = command;
    f.at = at;
    f.mask = mask;
    return f;
}

class UnaskedTest : public InStepFixture {
protected:
    explicit UnaskedTest(const sim::lpc::PartInfo& part = sim::lpc::lpc11c24()) : InStepFixture(part) {}

    void SetUp() override
    {
        InStepFixture::SetUp();
        ASSERT_TRUE(log.open("qzunaskedtest"));
    }
    void TearDown() override
    {
        qz::session().debugLog = 0;
        log.remove();
        InStepFixture::TearDown();
    }

    int timeOuts() const { return timeOutsIn(log); }

    void addFaults(const std::function<void(sim::LpcFaults&)>& add)
    {
        sim::LpcFaults f = sim.faults();
        add(f);
        sim.setFaults(f);
    }

    // A blank check whose reply never comes: it fails after one time-out
    // and an abort.
    void abortABlankCheck()
    {
        strike(lineFault("I 3 3", 1, LineAction::Drop));
        useTimeout(kShortMs);
        EXPECT_EQ(qz_blank_check(3 * kSector, 4 * kSector - 1)->status, -18);
    }

    // The call succeeds without waiting out a time-out, and the calls after
    // it are in step.
    void expectAnsweredAtOnce(const char* what, const std::function<int(InStepFixture&)>& call)
    {
        useTimeout(kSureMs);
        const int before = timeOuts();
        EXPECT_EQ(call(*this), 1) << what;
        EXPECT_EQ(timeOuts(), before) << what << ": the call waited out a time-out";
        expectInStep(what);
    }

public:
    struct Case {
        const char* name;
        std::function<void(sim::LpcFaults&)> fault;
        std::function<int(InStepFixture&)> call;
    };

protected:

    // Each case on a fresh session: the fault, an aborted call first when
    // asked for, then its call.
    template <std::size_t N>
    void expectEachAnsweredAtOnce(const Case (&cases)[N], bool abortFirst = false)
    {
        for (const Case& c : cases) {
            begin();
            addFaults(c.fault);
            if (abortFirst)
                abortABlankCheck();
            expectAnsweredAtOnce(c.name, c.call);
            qz_disconnect();
        }
    }

    porttest::DebugLogFile log;
};

inline int blankCheckSector0(InStepFixture& t)
{
    return blankCheck(t, 0);
}

} // namespace insteptest
