// The rule that turns a quiet stream into a failure, driven by a clock of the test's own.
#include "platform/capture/StallWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrine::platform::capture {
namespace {

// One step of a stream's life: a delivery or a look, at a time on the test's clock, and what
// the watch must answer.
struct Step {
    enum Kind { start, delivery, look } kind;
    double at;
    bool answer; // delivery: it ends a stall; look: a stall is reported now
};

TEST(StallWatch, ASecondOfNothingIsReportedOnceAndTheFirstSoundAfterItIsTheReturn)
{
    const struct {
        const char* name;
        std::vector<Step> steps;
        double firstLimit = 1.0;
    } cases[] = {
        {"never started: nothing to report", {{Step::look, 100, false}}},
        {"sound every 10 ms is never a stall",
         {{Step::start, 0, false}, {Step::delivery, 0.01, false}, {Step::look, 0.5, false}, {Step::delivery, 0.99, false},
          {Step::look, 1.98, false}, {Step::delivery, 1.99, false}}},
        {"just under the second is not a stall, the second itself is, once",
         {{Step::start, 0, false}, {Step::delivery, 0.5, false}, {Step::look, 1.499, false}, {Step::look, 1.5, true},
          {Step::look, 1.6, false}, {Step::look, 30, false}}},
        {"a stream that never delivers fails a second after its start",
         {{Step::start, 10, false}, {Step::look, 10.9, false}, {Step::look, 11.0, true}}},
        {"the return is told once, and a later stall counts again",
         {{Step::start, 0, false}, {Step::look, 1.2, true}, {Step::delivery, 4, true}, {Step::delivery, 4.01, false},
          {Step::look, 4.9, false}, {Step::look, 5.01, true}, {Step::delivery, 6, true}}},
        {"a restart does not end a stall under way",
         {{Step::start, 0, false}, {Step::look, 1, true}, {Step::start, 2, false}, {Step::look, 3.5, false},
          {Step::delivery, 3.6, true}}},
        {"the first sound may take its own limit, the sound after it only the second",
         {{Step::start, 0, false}, {Step::look, 2.9, false}, {Step::delivery, 2.95, false}, {Step::look, 3.9, false},
          {Step::look, 3.95, true}},
         3.0},
        {"a stream that never delivers fails at the first limit",
         {{Step::start, 0, false}, {Step::look, 2.99, false}, {Step::look, 3.0, true}},
         3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StallWatch watch(1.0, c.firstLimit);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at);
            switch (step.kind) {
            case Step::start: watch.start(step.at); break;
            case Step::delivery: EXPECT_EQ(watch.delivered(step.at), step.answer); break;
            case Step::look: EXPECT_EQ(watch.stalledAt(step.at), step.answer); break;
            }
        }
    }
}

} // namespace
} // namespace kestrine::platform::capture
