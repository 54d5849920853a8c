// The command table: every editor action that can be run by name, with its title, its key as
// shown and whether it can run now. Built anew on every read; the identifiers never change with
// the state, only titles and enabled flags do.
#include "app/editor/EditorModel.h"

#include "core/project/ZoomArea.h"

#include <algorithm>
#include <charconv>

namespace kestrine {

namespace {

// The shortest decimal that reads back as `rate`, with at least one fractional digit ("1.0",
// "1.5").
QString shortestDecimal(double rate)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, rate).ptr;
    QString s = QString::fromLatin1(text, end - text);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

// "Edit", "Zoom", …: the tab's text value with a capital.
QString tabName(InspectorTab tab)
{
    QString name = rawValue(tab);
    name[0] = name[0].toUpper();
    return name;
}

double timelineScaleWithin(double scale) { return std::max(1.0, std::min(40.0, scale)); }

} // namespace

std::vector<EditorModel::Command> EditorModel::commands()
{
    // Every action holds the model weakly and does nothing once it is gone.
    const std::weak_ptr<EditorModel> weak = weak_from_this();
    const auto on = [&weak](auto action) -> std::function<void()> {
        return [weak, action] {
            if (const auto model = weak.lock())
                action(*model);
        };
    };
    const bool hasLength = duration_ > 0;
    // A rate that is not a number is no pause.
    const bool paused = player_->rate() == 0;

    std::vector<Command> rows;
    rows.reserve(28);
    rows.push_back({QStringLiteral("play"), paused ? QStringLiteral("Play") : QStringLiteral("Pause"),
                    QStringLiteral("Space"), hasLength, on([](EditorModel& m) { m.togglePlay(); })});
    rows.push_back({QStringLiteral("split"), QStringLiteral("Split at playhead"), QStringLiteral("S"), hasLength,
                    on([](EditorModel& m) { m.split(); })});
    rows.push_back({QStringLiteral("delete"), QStringLiteral("Delete selection"), QStringLiteral("Backspace"),
                    hasSelection(), on([](EditorModel& m) { m.deleteSelected(); })});
    rows.push_back({QStringLiteral("cut"), QStringLiteral("Cut out a part (2 s)"), QStringLiteral("X"), hasLength,
                    on([](EditorModel& m) { m.addCut(); })});
    rows.push_back({QStringLiteral("speed"), QStringLiteral("Speed up a part"), QStringLiteral("Ctrl+J"), hasLength,
                    on([](EditorModel& m) { m.addSpeed(); })});
    rows.push_back({QStringLiteral("zoom"), QStringLiteral("Add zoom"), QStringLiteral("Ctrl+Alt+Z"), hasLength,
                    on([](EditorModel& m) { m.addZoom(); })});
    rows.push_back({QStringLiteral("blur"), QStringLiteral("Add blur"), QStringLiteral("Ctrl+Alt+B"), hasLength,
                    on([](EditorModel& m) { m.addBlur(); })});
    // The page switches first, also when the scan is refused because one runs.
    rows.push_back({QStringLiteral("find"), QStringLiteral("Find sensitive text"), QString(), hasLength,
                    on([](EditorModel& m) {
                        m.setInspectorTab(InspectorTab::blur);
                        m.findSensitiveText();
                    })});
    rows.push_back({QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("Ctrl+Z"), canUndo_,
                    on([](EditorModel& m) { m.undo(); })});
    rows.push_back({QStringLiteral("redo"), QStringLiteral("Redo"), QStringLiteral("Ctrl+Shift+Z"), canRedo_,
                    on([](EditorModel& m) { m.redo(); })});
    rows.push_back({QStringLiteral("timeline-in"), QStringLiteral("Zoom timeline in"), QStringLiteral("Ctrl++"), true,
                    on([](EditorModel& m) { m.setTimelineScale(timelineScaleWithin(m.timelineScale() * 1.5)); })});
    rows.push_back({QStringLiteral("timeline-out"), QStringLiteral("Zoom timeline out"),
                    QStringLiteral("Ctrl+\u2212"), timelineScale_ > 1, on([](EditorModel& m) {
                        m.setTimelineScale(timelineScaleWithin(m.timelineScale() * 0.6666666666666666));
                    })});
    rows.push_back({QStringLiteral("timeline-fit"), QStringLiteral("Fit timeline"), QStringLiteral("Ctrl+0"),
                    timelineScale_ > 1, on([](EditorModel& m) { m.setTimelineScale(1); })});
    rows.push_back({QStringLiteral("inspector"),
                    showInspector_ ? QStringLiteral("Hide panel") : QStringLiteral("Show panel"),
                    QStringLiteral("Ctrl+Alt+I"), true,
                    on([](EditorModel& m) { m.setShowInspector(!m.showInspector()); })});
    rows.push_back({QStringLiteral("captions"), QStringLiteral("Generate captions"), QString(), hasLength,
                    on([](EditorModel& m) {
                        m.setInspectorTab(InspectorTab::look);
                        m.generateCaptions();
                    })});
    rows.push_back({QStringLiteral("export"), QStringLiteral("Export"), QStringLiteral("Ctrl+E"),
                    hasLength && !exportState_.isExporting(), on([](EditorModel& m) { m.exportEdit(); })});

    // A recording whose pointer the editor draws can hide it, right after "blur".
    if (drawsCursor())
        rows.insert(rows.begin() + 7, Command{QStringLiteral("hide-cursor"), QStringLiteral("Hide cursor here"),
                                              QString(), hasLength, on([](EditorModel& m) { m.hideCursorHere(); })});
    // A recording with a project can be cropped: the ninth row of the list so far, so after
    // "hide-cursor" where that is, else after "find".
    if (studio_) {
        Command crop = crop_ ? Command{QStringLiteral("crop"), QStringLiteral("Remove crop"), QString(), true,
                                       on([](EditorModel& m) { m.setCrop(std::nullopt); })}
                             : Command{QStringLiteral("crop"), QStringLiteral("Crop the recording"), QString(), true,
                                       on([](EditorModel& m) {
                                           m.setInspectorTab(InspectorTab::look);
                                           m.setCropEditing(true);
                                       })};
        rows.insert(rows.begin() + 8, std::move(crop));
    }

    for (const InspectorTab tab : allInspectorTabs)
        rows.push_back({QStringLiteral("tab-") + rawValue(tab),
                        QStringLiteral("Show ") + tabName(tab) + QStringLiteral(" panel"), QString(), true,
                        on([tab](EditorModel& m) {
                            m.setShowInspector(true);
                            m.setInspectorTab(tab);
                        })});

    // The selected part at each offered rate; the part is the one selected now, also when the
    // row runs after another selection.
    if (selectedPart_) {
        std::array<double, 1 + SpeedRange::rates.size()> rates{1.0};
        std::copy(SpeedRange::rates.begin(), SpeedRange::rates.end(), rates.begin() + 1);
        for (const double rate : rates)
            rows.push_back({QStringLiteral("part-") + shortestDecimal(rate),
                            QStringLiteral("Play selected part at ") + ZoomArea::label(rate), QString(), true,
                            on([part = *selectedPart_, rate](EditorModel& m) {
                                m.setSelectedPart(part);
                                m.setPartSpeed(rate);
                            })});
    }
    return rows;
}

} // namespace kestrine
