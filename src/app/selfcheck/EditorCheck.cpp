/*
 * Drives an opened editor model through a fixed series of timeline edits and checks the model's
 * state after them. Snapshots taken before the first edit and after the last are what undoing and
 * redoing everything must reproduce. The caller's runFor is called between steps so that the
 * model's delayed work can land before the next step or check. Positions are fractions of the
 * duration, so the script suits movies of different lengths, and the steps build on each other and
 * cannot be reordered freely.
 */
#include "app/selfcheck/EditorCheck.h"

#include "app/editor/EditorModel.h"

#include <algorithm>
#include <cmath>

namespace kestrine::EditorCheck {

namespace {

// Positions the script computes from the duration are compared this closely.
constexpr double about = 0.01;

// With a duration of 10, a part that should start at 3.0 passes at 2.995 and fails at 3.02.
bool near(double a, double b) { return std::abs(a - b) <= about; }

// The part of the model that undo and redo are held to. It is compared exactly, not within the
// tolerance above, and leaves out zooms and hidden pointer ranges.
struct State {
    std::vector<CutRange> cuts;
    std::vector<SpeedRange> speeds;
    std::vector<double> splits;

    static State of(const EditorModel& m) { return {m.cuts(), m.speeds(), m.splits()}; }
    friend bool operator==(const State&, const State&) = default;
};

// The rows the command menu must hold, enabled or not.
const char* const requiredCommands[] = {"play", "split", "delete", "cut",  "speed",
                                        "zoom", "blur",  "undo",   "redo", "export"};

// Runs the first row of the model's command table with this identifier; nothing when there is
// none, and the check judges the model as it is.
void runCommand(EditorModel& model, const char* id)
{
    const std::vector<EditorModel::Command> table = model.commands();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const EditorModel::Command& c) { return c.id == QLatin1String(id); });
    if (row != table.end())
        row->run();
}

} // namespace

// Expects a model without split points, since the first check wants exactly two after splitting
// twice.
bool run(EditorModel& model, const RunFor& runFor, const Report& report)
{
    bool passed = true;
    // Reports each outcome and remembers a failure: once false, the total stays false while the
    // script goes on.
    const auto check = [&](const QString& name, bool result) {
        report(name, result);
        passed = passed && result;
    };

    const double d = model.duration();
    const State start = State::of(model);
    const std::size_t startZooms = model.zooms().size();

    model.seek(0.3 * d);
    model.split();
    // The pause lets the undo commit of this split happen before the next edit begins.
    runFor(0.6);
    model.seek(0.5 * d);
    model.split();
    runFor(0.6);
    check(QStringLiteral("split twice → two split points"), model.splits().size() == 2);

    // With a duration of 10 the splits are at 3 and 5, and this picks the part around 4.
    model.selectPart(0.4 * d);
    const auto part = model.selectedPart();
    check(QStringLiteral("click between them selects that part"),
          part && near(part->lower, 0.3 * d) && near(part->upper, 0.5 * d));

    model.setPartSpeed(4);
    runFor(0.6);
    const auto& speeds = model.speeds();
    check(QStringLiteral("part played at 4×"), std::any_of(speeds.begin(), speeds.end(), [&](const SpeedRange& s) {
              return near(s.start, 0.3 * d) && s.rate == 4;
          }));

    // Selected afresh, so the deletion does not depend on what the speed change left selected.
    model.selectPart(0.4 * d);
    model.deleteSelected();
    runFor(0.6);
    const auto& cuts = model.cuts();
    check(QStringLiteral("delete leaves the part out"), std::any_of(cuts.begin(), cuts.end(), [&](const CutRange& c) {
              return near(c.start, 0.3 * d) && near(c.end, 0.5 * d);
          }));
    check(QStringLiteral("its split points go with it"), model.splits().empty());
    // Taken after the pause, when the deletion has settled; redoing everything is compared with
    // it.
    const State end = State::of(model);

    int steps = 0;
    // Stops after 20 undos at the latest, so a model that keeps offering undo cannot hold the
    // script here; the comparison below then judges what was reached.
    while (model.canUndo() && steps <= 19) {
        model.undo();
        runFor(0.1);
        ++steps;
    }
    check(QStringLiteral("undo all (%1 steps) returns to the start").arg(steps), State::of(model) == start);

    while (model.canRedo()) {
        model.redo();
        runFor(0.1);
    }
    check(QStringLiteral("redo all returns to the end"), State::of(model) == end);

    const std::vector<EditorModel::Command> table = model.commands();
    const auto listed = [&](const char* id) {
        return std::any_of(table.begin(), table.end(),
                           [&](const EditorModel::Command& c) { return c.id == QLatin1String(id); });
    };
    check(QStringLiteral("command menu lists the actions"),
          std::all_of(std::begin(requiredCommands), std::end(requiredCommands), listed));

    runCommand(model, "timeline-in");
    // Only a lower bound, so the check does not fix the exact step of the command.
    check(QStringLiteral("command: zoom timeline in"), model.timelineScale() > 1.4);

    // Moves the playhead clear of the part deleted between 0.3 and 0.5 of the duration. The count
    // is compared with the one at the start because the movie may bring zooms of its own.
    model.seek(0.8 * d);
    runCommand(model, "zoom");
    runFor(0.6);
    check(QStringLiteral("command: add zoom"), model.zooms().size() == startZooms + 1);

    // A model that does not draw the pointer skips this step, and no outcome is reported for it.
    if (model.drawsCursor()) {
        runCommand(model, "hide-cursor");
        runFor(0.6);
        check(QStringLiteral("command: hide cursor here"), model.hiddenCursor().size() == 1);
    }

    const std::vector<double> points = model.snapPoints();
    // Exact comparison: 0.5 * d is the same product that was passed to seek() before the second
    // split, and the edge must still hold that very value.
    const auto holds = [&](double t) { return std::find(points.begin(), points.end(), t) != points.end(); };
    check(QStringLiteral("snap points: playhead and edges"), holds(model.currentTime()) && holds(0.5 * d));

    // What was saved goes back to how it was.
    while (model.canUndo()) {
        model.undo();
        runFor(0.1);
    }
    // Set by hand in addition to the undo loop; the last second of running then gives the delayed
    // saving time to store the restored state.
    model.setTimelineScale(1.0);
    runFor(1);
    return passed;
}

} // namespace kestrine::EditorCheck
