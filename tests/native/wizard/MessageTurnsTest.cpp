// When a long run lets the window's messages run: once a frame when nobody waits, at every
// chance while a screen reader is at work, and then out of a share of the run's time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "MessageTurns.h"

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using Us = std::chrono::microseconds;

// The run and its turns on a clock of the test's own.
class Turns : public testing::Test {
  protected:
    Turns() {
        turns.SetClock([this] { return now; });
    }
    // The run works for `work`; then, when a turn is due, one that takes `turn` and answers
    // a call when `answered`. True when the turn was due.
    bool Step(Us work, Us turn, bool answered) {
        now += work;
        if (!turns.Due())
            return false;
        turns.Begin();
        now += turn;
        turns.End(answered);
        return true;
    }

    std::chrono::steady_clock::time_point now{};
    MessageTurns turns;
};

TEST_F(Turns, AnEmptyQueueIsLookedAtOnceAFrame) {
    ASSERT_TRUE(Step(0ms, 0ms, false));
    const struct {
        Ms after;
        bool due;
    } looks[] = {{1ms, false}, {14ms, false}, {1ms, true}, {5ms, false}, {11ms, true}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.after.count());
        EXPECT_EQ(Step(look.after, 0ms, false), look.due);
    }
}

TEST_F(Turns, WhileAReaderIsAtWorkEveryChanceIsTakenUntilItPauses) {
    Step(0ms, 0ms, false);
    Step(1000ms, 0ms, true);  // the run has saved up; a call is answered
    for (int chance = 0; chance < 20; ++chance) EXPECT_TRUE(Step(1ms, 0ms, true)) << chance;
    // The reader stops: the chances are taken a little longer, then once a frame again.
    EXPECT_TRUE(Step(1ms, 0ms, false));
    now += MessageTurns::kReaderAtWork;
    EXPECT_TRUE(Step(0ms, 0ms, false));  // a frame has passed meanwhile
    EXPECT_FALSE(Step(1ms, 0ms, false));
}

// A reader that never stops calling: over a long run its turns take no more than their share,
// whatever was saved before, or one answer a frame where an answer costs more than the share
// of a frame; and it gets that share, not only one answer a frame.
TEST_F(Turns, AReaderThatNeverStopsTakesNoMoreThanTheShare) {
    const struct {
        const char* name;
        Us pieceOfWork;  // the run's work between two chances
        Us answer;       // what an answer costs the run
        Us savedBefore;  // the run's time before the reader starts
    } cases[] = {
        {"fine pieces", 1ms, 250us, 0s},
        {"coarse pieces", 20ms, 250us, 0s},
        {"after a long quiet run", 2ms, 250us, 3600s},
        {"dear answers", 1ms, 2ms, 0s},
    };
    const double share = MessageTurns::kSharePercent / 100.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        now = {};
        turns = MessageTurns();
        turns.SetClock([this] { return now; });
        Step(0s, 0s, false);
        now += c.savedBefore;
        Us work{}, inTurns{};
        while (work < 60s) {
            work += c.pieceOfWork;
            if (Step(c.pieceOfWork, c.answer, true))
                inTurns += c.answer;
        }
        const double taken = double(inTurns.count()) / double(work.count());
        const double aFrame = double(c.answer.count()) / double(Us(FrameGate::kFrame).count());
        const double saved = double(Us(MessageTurns::kMostSaved).count()) / double(work.count());
        EXPECT_LE(taken, std::max(share, aFrame) + saved);
        // One answer a chance at most: coarse pieces give fewer.
        const double everyChance = double(c.answer.count()) / double(c.pieceOfWork.count());
        EXPECT_GE(taken, std::min(std::max(share, aFrame), everyChance) * 0.8);
    }
}

// A box kept open in a turn (the abort question) spends what was saved and leaves a bounded
// debt: a reader is then answered when it pauses, and at every chance again once that is repaid.
TEST_F(Turns, ALongTurnLeavesABoundedDebt) {
    Step(0ms, 0ms, false);
    Step(1000ms, 0ms, true);
    ASSERT_TRUE(Step(1ms, 30s, true));  // the question, read for half a minute
    Ms waited{};
    int dueInARow = 0;
    while (dueInARow < 2 && waited < 60s) {
        dueInARow = Step(1ms, 0ms, true) ? dueInARow + 1 : 0;
        waited += 1ms;
    }
    const Ms repaid = MessageTurns::kMostOwed * 100 / MessageTurns::kSharePercent;
    EXPECT_GE(waited, repaid - MessageTurns::kReaderAtWork);
    EXPECT_LE(waited, repaid + MessageTurns::kReaderAtWork);
}

}  // namespace
