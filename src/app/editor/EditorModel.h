#pragma once
// The state of one video open in the editor: every edit decision, the preview player and the
// material it plays, the film strip and waveform, the recording's project when the video has
// one, and the state of export, captions and the scan for sensitive text. One model per editor
// window, made with open() and held by shared_ptr (a running export, caption task or scan keeps
// it until it ends); confined to the main thread.
//
// Every published value is a property whose change signal, and then its change hook, runs on
// every assignment, also of an equal value. The hooks carry an edit on: a decision rebuilds the
// preview 0.12 s after the last change and is saved 0.4 s after it (zooms of a recording with a
// project into its timeline file, everything else into "edits.json"); the output shape rebuilds
// the preview only; an export setting is stored in the user's settings. Blocking work (loads,
// preparation, export, file writes) runs on worker threads and reports back to the main thread;
// a newer request makes a pending one of its kind void, and void work never has an effect.
#include "app/editor/EditDecisions.h"
#include "app/editor/EditorServices.h"
#include "app/editor/EditorWork.h"
#include "core/look/Cursor.h"
#include "core/look/Look.h"
#include "core/look/Presets.h"
#include "core/project/ClipParts.h"
#include "core/project/EditRanges.h"
#include "core/project/ExportOptions.h"
#include "core/project/UndoHistory.h"
#include "core/project/ZoomSegment.h"
#include "core/render/BlurRegion.h"
#include "core/render/Caption.h"
#include "core/render/EditSettings.h"
#include "core/render/OutputFormat.h"
#include "core/render/Reframe.h"
#include "core/render/StudioSetup.h"
#include "core/render/VideoEditorPrepare.h"
#include "platform/image/Bitmap.h"
#include "platform/log/AppLog.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace kestrine {

// The pages of the editor's inspector, in the order they are shown.
enum class InspectorTab { edit, zoom, blur, look, sound };
inline constexpr std::array<InspectorTab, 5> allInspectorTabs{InspectorTab::edit, InspectorTab::zoom,
                                                             InspectorTab::blur, InspectorTab::look,
                                                             InspectorTab::sound};
// "edit", "zoom", "blur", "look", "sound": also the tab's identifier.
QString rawValue(InspectorTab tab);
template <>
std::optional<InspectorTab> fromRaw<InspectorTab>(QStringView raw);

class EditorModel : public QObject, public std::enable_shared_from_this<EditorModel> {
    Q_OBJECT

public:
    // The state of the export panel; equal by case and payload.
    struct ExportState {
        struct Idle {
            friend bool operator==(const Idle&, const Idle&) = default;
        };
        struct Exporting {
            double progress = 0; // 0 to 1
            friend bool operator==(const Exporting&, const Exporting&) = default;
        };
        struct Done {
            QString url; // the written file
            friend bool operator==(const Done&, const Done&) = default;
        };
        struct Failed {
            QString message;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        std::variant<Idle, Exporting, Done, Failed> value;

        static ExportState idle() { return {Idle{}}; }
        static ExportState exporting(double progress) { return {Exporting{progress}}; }
        static ExportState done(QString url) { return {Done{std::move(url)}}; }
        static ExportState failed(QString message) { return {Failed{std::move(message)}}; }
        bool isExporting() const { return std::holds_alternative<Exporting>(value); }
        friend bool operator==(const ExportState&, const ExportState&) = default;
    };

    // The state of the scan for sensitive text; equal by case and payload.
    struct ScanState {
        struct Idle {
            friend bool operator==(const Idle&, const Idle&) = default;
        };
        struct Scanning {
            double progress = 0;
            friend bool operator==(const Scanning&, const Scanning&) = default;
        };
        struct Done {
            int found = 0; // regions
            friend bool operator==(const Done&, const Done&) = default;
        };
        struct Failed {
            QString message;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        std::variant<Idle, Scanning, Done, Failed> value;

        static ScanState idle() { return {Idle{}}; }
        static ScanState scanning(double progress) { return {Scanning{progress}}; }
        static ScanState done(int found) { return {Done{found}}; }
        static ScanState failed(QString message) { return {Failed{std::move(message)}}; }
        bool isScanning() const { return std::holds_alternative<Scanning>(value); }
        friend bool operator==(const ScanState&, const ScanState&) = default;
    };

    // The state of caption making; equal by case and payload.
    struct CaptionState {
        struct None {
            friend bool operator==(const None&, const None&) = default;
        };
        struct Working {
            friend bool operator==(const Working&, const Working&) = default;
        };
        struct Ready {
            friend bool operator==(const Ready&, const Ready&) = default;
        };
        struct Failed {
            QString message;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        std::variant<None, Working, Ready, Failed> value;

        static CaptionState none() { return {None{}}; }
        static CaptionState working() { return {Working{}}; }
        static CaptionState ready() { return {Ready{}}; }
        static CaptionState failed(QString message) { return {Failed{std::move(message)}}; }
        bool isWorking() const { return std::holds_alternative<Working>(value); }
        friend bool operator==(const CaptionState&, const CaptionState&) = default;
    };

    // One undo state: the decisions that shape the output. Equal when every field is equal
    // (numbers and the crop exactly).
    struct EditSnapshot {
        double trimStart = 0;
        double trimEnd = 0;
        std::vector<CutRange> cuts;
        std::vector<SpeedRange> speeds;
        std::vector<double> splits;
        std::vector<ZoomSegment> zooms;
        std::vector<BlurRegion> blurs;
        std::vector<TimeRange> hiddenCursor;
        std::optional<LookStyle> look;
        std::optional<CursorStyle> cursor;
        std::optional<QRectF> crop;
        float micVolume = 1;
        float systemVolume = 1;
        OutputFormat format = OutputFormat::original;
        ReframeStyle style = ReframeStyle::crop;
        double cropPosition = 0.5;

        friend bool operator==(const EditSnapshot& a, const EditSnapshot& b);
    };

    using ClosedRange = ClipParts::ClosedRange;

    static constexpr double previewDelay = 0.12;
    static constexpr double saveDelay = 0.4;
    static constexpr int historyLimit = 200;
    static constexpr int thumbnailCount = 48;
    static constexpr double thumbnailHeight = 60;
    static constexpr int waveformBuckets = 3000;

    // Opens the video at `url` (an absolute path); never fails. The duration, the saved edits,
    // the sound tracks, the film strip and the project load in the background.
    static std::shared_ptr<EditorModel> open(const QString& url, EditorServices services = EditorServices::real());
    // Writes a pending save at once; cancels nothing that runs.
    ~EditorModel() override;

    const QString& url() const { return url_; }
    // The preview's player, for the window's view; none when a stand-in plays the preview.
    platform::media::Player* player() const { return player_->player(); }

    // ---- Published values ----
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(double trimStart READ trimStart WRITE setTrimStart NOTIFY trimStartChanged)
    Q_PROPERTY(double trimEnd READ trimEnd WRITE setTrimEnd NOTIFY trimEndChanged)
    Q_PROPERTY(std::vector<kestrine::CutRange> cuts READ cuts WRITE setCuts NOTIFY cutsChanged)
    Q_PROPERTY(std::vector<kestrine::SpeedRange> speeds READ speeds WRITE setSpeeds NOTIFY speedsChanged)
    Q_PROPERTY(float micVolume READ micVolume WRITE setMicVolume NOTIFY micVolumeChanged)
    Q_PROPERTY(float systemVolume READ systemVolume WRITE setSystemVolume NOTIFY systemVolumeChanged)
    Q_PROPERTY(bool hasSystemAudio READ hasSystemAudio WRITE setHasSystemAudio NOTIFY hasSystemAudioChanged)
    Q_PROPERTY(std::optional<QUuid> selectedCutID READ selectedCutID WRITE setSelectedCutID NOTIFY selectedCutIDChanged)
    Q_PROPERTY(std::optional<QUuid> selectedSpeedID READ selectedSpeedID WRITE setSelectedSpeedID NOTIFY selectedSpeedIDChanged)
    Q_PROPERTY(kestrine::InspectorTab inspectorTab READ inspectorTab WRITE setInspectorTab NOTIFY inspectorTabChanged)
    Q_PROPERTY(std::vector<kestrine::BlurRegion> blurs READ blurs WRITE setBlurs NOTIFY blursChanged)
    Q_PROPERTY(std::vector<double> splits READ splits WRITE setSplits NOTIFY splitsChanged)
    Q_PROPERTY(std::optional<kestrine::ClipParts::ClosedRange> selectedPart READ selectedPart WRITE setSelectedPart NOTIFY selectedPartChanged)
    Q_PROPERTY(std::vector<kestrine::TimeRange> hiddenCursor READ hiddenCursor WRITE setHiddenCursor NOTIFY hiddenCursorChanged)
    Q_PROPERTY(std::optional<QUuid> selectedHiddenID READ selectedHiddenID WRITE setSelectedHiddenID NOTIFY selectedHiddenIDChanged)
    Q_PROPERTY(std::optional<QRectF> crop READ crop WRITE setCrop NOTIFY cropChanged)
    Q_PROPERTY(bool showInspector READ showInspector WRITE setShowInspector NOTIFY showInspectorChanged)
    Q_PROPERTY(double timelineScale READ timelineScale WRITE setTimelineScale NOTIFY timelineScaleChanged)
    Q_PROPERTY(std::vector<kestrine::platform::image::Bitmap> thumbnails READ thumbnails WRITE setThumbnails NOTIFY thumbnailsChanged)
    Q_PROPERTY(std::vector<float> waveform READ waveform WRITE setWaveform NOTIFY waveformChanged)
    Q_PROPERTY(bool commandMenuOpen READ commandMenuOpen WRITE setCommandMenuOpen NOTIFY commandMenuOpenChanged)
    Q_PROPERTY(bool canUndo READ canUndo WRITE setCanUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo WRITE setCanRedo NOTIFY canRedoChanged)
    Q_PROPERTY(std::optional<kestrine::CursorStyle> cursor READ cursor WRITE setCursor NOTIFY cursorChanged)
    Q_PROPERTY(std::optional<kestrine::LookStyle> look READ look WRITE setLook NOTIFY lookChanged)
    Q_PROPERTY(kestrine::PresetLibrary presets READ presets WRITE setPresets NOTIFY presetsChanged)
    Q_PROPERTY(std::optional<QUuid> selectedBlurID READ selectedBlurID WRITE setSelectedBlurID NOTIFY selectedBlurIDChanged)
    Q_PROPERTY(kestrine::EditorModel::ScanState scanState READ scanState WRITE setScanState NOTIFY scanStateChanged)
    Q_PROPERTY(std::optional<kestrine::platform::image::Bitmap> blurImage READ blurImage WRITE setBlurImage NOTIFY blurImageChanged)
    Q_PROPERTY(kestrine::OutputFormat format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(kestrine::ReframeStyle style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(double cropPosition READ cropPosition WRITE setCropPosition NOTIFY cropPositionChanged)
    Q_PROPERTY(kestrine::EditorModel::ExportState exportState READ exportState WRITE setExportState NOTIFY exportStateChanged)
    Q_PROPERTY(std::vector<kestrine::Caption> captions READ captions WRITE setCaptions NOTIFY captionsChanged)
    Q_PROPERTY(kestrine::EditorModel::CaptionState captionState READ captionState WRITE setCaptionState NOTIFY captionStateChanged)
    Q_PROPERTY(std::optional<kestrine::ClipParts::ClosedRange> captionedRange READ captionedRange WRITE setCaptionedRange NOTIFY captionedRangeChanged)
    Q_PROPERTY(bool burnCaptions READ burnCaptions WRITE setBurnCaptions NOTIFY burnCaptionsChanged)
    Q_PROPERTY(kestrine::ExportKind exportKind READ exportKind WRITE setExportKind NOTIFY exportKindChanged)
    Q_PROPERTY(kestrine::ExportQuality quality READ quality WRITE setQuality NOTIFY qualityChanged)
    Q_PROPERTY(kestrine::GIFOptions gif READ gif WRITE setGif NOTIFY gifChanged)
    Q_PROPERTY(bool cleanAudio READ cleanAudio WRITE setCleanAudio NOTIFY cleanAudioChanged)
    Q_PROPERTY(std::shared_ptr<const kestrine::StudioSetup> studio READ studio WRITE setStudio NOTIFY studioChanged)
    Q_PROPERTY(std::vector<kestrine::ZoomSegment> zooms READ zooms WRITE setZooms NOTIFY zoomListChanged)
    Q_PROPERTY(std::optional<QUuid> selectedZoomID READ selectedZoomID WRITE setSelectedZoomID NOTIFY selectedZoomIDChanged)
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(std::optional<kestrine::platform::image::Bitmap> aimImage READ aimImage WRITE setAimImage NOTIFY aimImageChanged)
    Q_PROPERTY(bool cropEditing READ cropEditing WRITE setCropEditing NOTIFY cropEditingChanged)
    // The message of the last failed save, until a save succeeds; none meanwhile.
    Q_PROPERTY(std::optional<QString> saveError READ saveError NOTIFY saveErrorChanged)
    // Why the video could not be opened; none when it opened.
    Q_PROPERTY(std::optional<QString> loadError READ loadError NOTIFY loadErrorChanged)
    // Opening is over: the duration is known (or cannot be), the project of a recording has
    // opened (or there is none) and the undo history has started. The window takes edits only
    // from then on, so none is lost to the opening.
    Q_PROPERTY(bool opened READ opened NOTIFY openedChanged)

    double duration() const { return duration_; }
    double trimStart() const { return trimStart_; }
    double trimEnd() const { return trimEnd_; }
    const std::vector<CutRange>& cuts() const { return cuts_; }
    const std::vector<SpeedRange>& speeds() const { return speeds_; }
    float micVolume() const { return micVolume_; }
    float systemVolume() const { return systemVolume_; }
    bool hasSystemAudio() const { return hasSystemAudio_; }
    const std::optional<QUuid>& selectedCutID() const { return selectedCutID_; }
    const std::optional<QUuid>& selectedSpeedID() const { return selectedSpeedID_; }
    InspectorTab inspectorTab() const { return inspectorTab_; }
    const std::vector<BlurRegion>& blurs() const { return blurs_; }
    const std::vector<double>& splits() const { return splits_; }
    const std::optional<ClosedRange>& selectedPart() const { return selectedPart_; }
    const std::vector<TimeRange>& hiddenCursor() const { return hiddenCursor_; }
    const std::optional<QUuid>& selectedHiddenID() const { return selectedHiddenID_; }
    const std::optional<QRectF>& crop() const { return crop_; }
    bool showInspector() const { return showInspector_; }
    double timelineScale() const { return timelineScale_; }
    const std::vector<platform::image::Bitmap>& thumbnails() const { return thumbnails_; }
    const std::vector<float>& waveform() const { return waveform_; }
    bool commandMenuOpen() const { return commandMenuOpen_; }
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }
    const std::optional<CursorStyle>& cursor() const { return cursor_; }
    const std::optional<LookStyle>& look() const { return look_; }
    const PresetLibrary& presets() const { return presets_; }
    const std::optional<QUuid>& selectedBlurID() const { return selectedBlurID_; }
    const ScanState& scanState() const { return scanState_; }
    const std::optional<platform::image::Bitmap>& blurImage() const { return blurImage_; }
    OutputFormat format() const { return format_; }
    ReframeStyle style() const { return style_; }
    double cropPosition() const { return cropPosition_; }
    const ExportState& exportState() const { return exportState_; }
    const std::vector<Caption>& captions() const { return captions_; }
    const CaptionState& captionState() const { return captionState_; }
    const std::optional<ClosedRange>& captionedRange() const { return captionedRange_; }
    bool burnCaptions() const { return burnCaptions_; }
    ExportKind exportKind() const { return exportKind_; }
    ExportQuality quality() const { return quality_; }
    const GIFOptions& gif() const { return gif_; }
    bool cleanAudio() const { return cleanAudio_; }
    const std::shared_ptr<const StudioSetup>& studio() const { return studio_; }
    const std::vector<ZoomSegment>& zooms() const { return zooms_; }
    const std::optional<QUuid>& selectedZoomID() const { return selectedZoomID_; }
    double currentTime() const { return currentTime_; }
    const std::optional<platform::image::Bitmap>& aimImage() const { return aimImage_; }
    bool cropEditing() const { return cropEditing_; }
    const std::optional<QString>& saveError() const { return saveError_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    bool opened() const { return opened_; }
    // The waveform has been read (an empty one: the movie has no sound), or never will be (the
    // movie did not open); announced with waveformChanged.
    bool waveformKnown() const { return waveformKnown_; }

    void setDuration(double v) { assign(duration_, v, &EditorModel::durationChanged); }
    void setTrimStart(double v) { assign(trimStart_, v, &EditorModel::trimStartChanged, &EditorModel::editsChanged); }
    void setTrimEnd(double v) { assign(trimEnd_, v, &EditorModel::trimEndChanged, &EditorModel::editsChanged); }
    void setCuts(std::vector<CutRange> v) { assign(cuts_, std::move(v), &EditorModel::cutsChanged, &EditorModel::editsChanged); }
    void setSpeeds(std::vector<SpeedRange> v) { assign(speeds_, std::move(v), &EditorModel::speedsChanged, &EditorModel::editsChanged); }
    void setMicVolume(float v) { assign(micVolume_, v, &EditorModel::micVolumeChanged, &EditorModel::editsChanged); }
    void setSystemVolume(float v) { assign(systemVolume_, v, &EditorModel::systemVolumeChanged, &EditorModel::editsChanged); }
    void setHasSystemAudio(bool v) { assign(hasSystemAudio_, v, &EditorModel::hasSystemAudioChanged); }
    void setSelectedCutID(std::optional<QUuid> v) { assign(selectedCutID_, v, &EditorModel::selectedCutIDChanged, &EditorModel::selectedCutHook); }
    void setSelectedSpeedID(std::optional<QUuid> v) { assign(selectedSpeedID_, v, &EditorModel::selectedSpeedIDChanged, &EditorModel::selectedSpeedHook); }
    void setInspectorTab(InspectorTab v) { assign(inspectorTab_, v, &EditorModel::inspectorTabChanged); }
    void setBlurs(std::vector<BlurRegion> v) { assign(blurs_, std::move(v), &EditorModel::blursChanged, &EditorModel::editsChanged); }
    void setSplits(std::vector<double> v) { assign(splits_, std::move(v), &EditorModel::splitsChanged, &EditorModel::editsChanged); }
    void setSelectedPart(std::optional<ClosedRange> v) { assign(selectedPart_, v, &EditorModel::selectedPartChanged, &EditorModel::selectedPartHook); }
    void setHiddenCursor(std::vector<TimeRange> v) { assign(hiddenCursor_, std::move(v), &EditorModel::hiddenCursorChanged, &EditorModel::editsChanged); }
    void setSelectedHiddenID(std::optional<QUuid> v) { assign(selectedHiddenID_, v, &EditorModel::selectedHiddenIDChanged, &EditorModel::selectedHiddenHook); }
    void setCrop(std::optional<QRectF> v) { assign(crop_, v, &EditorModel::cropChanged, &EditorModel::editsChanged); }
    void setShowInspector(bool v) { assign(showInspector_, v, &EditorModel::showInspectorChanged); }
    void setTimelineScale(double v) { assign(timelineScale_, v, &EditorModel::timelineScaleChanged); }
    void setThumbnails(std::vector<platform::image::Bitmap> v) { assign(thumbnails_, std::move(v), &EditorModel::thumbnailsChanged); }
    void setWaveform(std::vector<float> v) { assign(waveform_, std::move(v), &EditorModel::waveformChanged); }
    void setCommandMenuOpen(bool v) { assign(commandMenuOpen_, v, &EditorModel::commandMenuOpenChanged); }
    void setCanUndo(bool v) { assign(canUndo_, v, &EditorModel::canUndoChanged); }
    void setCanRedo(bool v) { assign(canRedo_, v, &EditorModel::canRedoChanged); }
    void setCursor(std::optional<CursorStyle> v) { assign(cursor_, v, &EditorModel::cursorChanged, &EditorModel::editsChanged); }
    void setLook(std::optional<LookStyle> v) { assign(look_, std::move(v), &EditorModel::lookChanged, &EditorModel::editsChanged); }
    void setPresets(PresetLibrary v) { assign(presets_, std::move(v), &EditorModel::presetsChanged); }
    void setSelectedBlurID(std::optional<QUuid> v) { assign(selectedBlurID_, v, &EditorModel::selectedBlurIDChanged, &EditorModel::selectedBlurHook); }
    void setScanState(ScanState v) { assign(scanState_, std::move(v), &EditorModel::scanStateChanged); }
    void setBlurImage(std::optional<platform::image::Bitmap> v) { assign(blurImage_, std::move(v), &EditorModel::blurImageChanged); }
    void setFormat(OutputFormat v) { assign(format_, v, &EditorModel::formatChanged, &EditorModel::updatePreview); }
    void setStyle(ReframeStyle v) { assign(style_, v, &EditorModel::styleChanged, &EditorModel::updatePreview); }
    void setCropPosition(double v) { assign(cropPosition_, v, &EditorModel::cropPositionChanged, &EditorModel::updatePreview); }
    void setExportState(ExportState v) { assign(exportState_, std::move(v), &EditorModel::exportStateChanged); }
    void setCaptions(std::vector<Caption> v) { assign(captions_, std::move(v), &EditorModel::captionsChanged); }
    void setCaptionState(CaptionState v) { assign(captionState_, std::move(v), &EditorModel::captionStateChanged); }
    void setCaptionedRange(std::optional<ClosedRange> v) { assign(captionedRange_, v, &EditorModel::captionedRangeChanged); }
    void setBurnCaptions(bool v) { assign(burnCaptions_, v, &EditorModel::burnCaptionsChanged, &EditorModel::updatePreview); }
    void setExportKind(ExportKind v) { assign(exportKind_, v, &EditorModel::exportKindChanged, &EditorModel::storeExportKind); }
    void setQuality(ExportQuality v) { assign(quality_, v, &EditorModel::qualityChanged, &EditorModel::storeQuality); }
    void setGif(GIFOptions v) { assign(gif_, v, &EditorModel::gifChanged, &EditorModel::storeGif); }
    void setCleanAudio(bool v) { assign(cleanAudio_, v, &EditorModel::cleanAudioChanged, &EditorModel::storeCleanAudio); }
    void setStudio(std::shared_ptr<const StudioSetup> v) { assign(studio_, std::move(v), &EditorModel::studioChanged); }
    void setZooms(std::vector<ZoomSegment> v) { assign(zooms_, std::move(v), &EditorModel::zoomListChanged, &EditorModel::zoomsHook); }
    void setSelectedZoomID(std::optional<QUuid> v) { assign(selectedZoomID_, v, &EditorModel::selectedZoomIDChanged, &EditorModel::selectedZoomHook); }
    void setCurrentTime(double v) { assign(currentTime_, v, &EditorModel::currentTimeChanged); }
    void setAimImage(std::optional<platform::image::Bitmap> v) { assign(aimImage_, std::move(v), &EditorModel::aimImageChanged); }
    void setCropEditing(bool v) { assign(cropEditing_, v, &EditorModel::cropEditingChanged); }

    // ---- Derived values ----

    // The recording's pointer is drawn by the editor: a project whose pointer was recorded
    // apart and whose pointer pictures loaded.
    bool drawsCursor() const;
    // The trim leaves more than 0.05 s out at either end.
    bool isTrimmed() const;
    // The length of the edited output.
    double editedDuration() const;
    // The desktop picture, read on first use and kept, also when there is none. May block the
    // first time.
    const std::optional<platform::image::Bitmap>& wallpaper() const;
    // Everything the preview and the export need, as the model stands now.
    EditSettings settings() const;
    // The decisions of the undo history as they stand now.
    EditSnapshot snapshot() const;
    // The material the player plays; none until the first rebuild.
    const std::optional<VideoEditor::Prepared>& prepared() const { return prepared_; }
    // A saved-edits file was found and read at opening (true until the opening says otherwise).
    bool hadSavedEdits() const { return hadSavedEdits_; }
    bool restoringEdits() const { return restoringEdits_; }
    // Set while the zooms are filled from the project: filling them is no edit.
    bool loadingZooms() const { return loadingZooms_; }
    // The undo history and the state its next step would return to.
    const UndoHistory<EditSnapshot>& history() const { return history_; }
    const std::optional<EditSnapshot>& committed() const { return committed_; }

    // ---- Operations ----

    // Moves the playhead to `seconds` (held to the movie) and the player to the kept source
    // time at or after it, in the material it plays; exact.
    void seek(double seconds);
    // Sets the trim ends; a missing one is left alone. The start is held to 0 ... trimEnd − 0.3,
    // then the end to trimStart + 0.3 ... duration.
    void setTrim(std::optional<double> start, std::optional<double> end);
    // Empties the undo history and makes the current state the committed one.
    void startUndoHistory();
    // Rebuilds the preview 0.12 s after the last call, from the settings as they are at the call.
    void updatePreview();
    // Carries an edit of a decision on: the preview, and a save 0.4 s after the last change.
    void editsChanged();
    // Carries an edit of the zooms on: into the saved edits of a plain movie, into the project's
    // timeline file for a recording.
    void zoomsChanged();
    // Exports the edit beside the video, unless an export is shown as running.
    void exportEdit();

signals:
    void durationChanged();
    void trimStartChanged();
    void trimEndChanged();
    void cutsChanged();
    void speedsChanged();
    void micVolumeChanged();
    void systemVolumeChanged();
    void hasSystemAudioChanged();
    void selectedCutIDChanged();
    void selectedSpeedIDChanged();
    void inspectorTabChanged();
    void blursChanged();
    void splitsChanged();
    void selectedPartChanged();
    void hiddenCursorChanged();
    void selectedHiddenIDChanged();
    void cropChanged();
    void showInspectorChanged();
    void timelineScaleChanged();
    void thumbnailsChanged();
    void waveformChanged();
    void commandMenuOpenChanged();
    void canUndoChanged();
    void canRedoChanged();
    void cursorChanged();
    void lookChanged();
    void presetsChanged();
    void selectedBlurIDChanged();
    void scanStateChanged();
    void blurImageChanged();
    void formatChanged();
    void styleChanged();
    void cropPositionChanged();
    void exportStateChanged();
    void captionsChanged();
    void captionStateChanged();
    void captionedRangeChanged();
    void burnCaptionsChanged();
    void exportKindChanged();
    void qualityChanged();
    void gifChanged();
    void cleanAudioChanged();
    void studioChanged();
    // The signal of `zooms` (zoomsChanged() is the operation its hook runs).
    void zoomListChanged();
    void selectedZoomIDChanged();
    void currentTimeChanged();
    void aimImageChanged();
    void cropEditingChanged();
    void saveErrorChanged();
    void loadErrorChanged();
    void openedChanged();

private:
    using Hook = void (EditorModel::*)();

    EditorModel(const QString& url, EditorServices services);

    // The one setter of every published value: store, announce, then run the hook.
    template <class T>
    void assign(T& field, T value, void (EditorModel::*changed)(), Hook hook = nullptr)
    {
        field = std::move(value);
        shared_.changed(field);
        emit(this->*changed)();
        if (hook)
            (this->*hook)();
    }

    // Opening.
    void start();
    void startLoadSequence();
    void durationLoaded(std::optional<double> seconds, const QString& failure, std::optional<EditDecisions> edits,
                        bool editsUnreadable);
    void audioSourcesLoaded(bool hasSystemAudio);
    void startTimelineMedia();
    void thumbnailsMade(std::vector<platform::image::Bitmap> pictures);
    void waveformMade(std::vector<float> levels);
    void loadSequenceEnded();
    void openingEnded();
    void waveformWontCome();
    void startStudioLoad();
    void studioLoaded(std::shared_ptr<const StudioSetup> studio, std::vector<ZoomSegment> zooms);
    void observe(double playerSeconds);

    // Hooks.
    void zoomsHook();
    void storeExportKind();
    void storeQuality();
    void storeGif();
    void storeCleanAudio();
    void storeSetting(std::function<void(EditorSettingsStore&)> write);

    // The edit's lists as shared, unchanging copies, made again only after their list was
    // assigned: every change of one list schedules a rebuild and a save, which take all the
    // lists, and copying each of them every time costs a large edit its frame.
    template <class T>
    struct SharedList {
        std::uint64_t version = 0; // counts the assignments of the list
        std::uint64_t copied = ~std::uint64_t(0);
        std::shared_ptr<const std::vector<T>> copy;
        std::shared_ptr<const std::vector<T>> of(const std::vector<T>& now)
        {
            if (copied != version) {
                copy = std::make_shared<const std::vector<T>>(now);
                copied = version;
            }
            return copy;
        }
    };
    struct SharedLists {
        SharedList<CutRange> cuts;
        SharedList<SpeedRange> speeds;
        SharedList<BlurRegion> blurs;
        SharedList<double> splits;
        SharedList<TimeRange> hiddenCursor;
        SharedList<ZoomSegment> zooms;
        // Called by assign() for every field; a list's copy is made again after it.
        template <class T>
        void changed(const T&) {}
        void changed(const std::vector<CutRange>&) { ++cuts.version; }
        void changed(const std::vector<SpeedRange>&) { ++speeds.version; }
        void changed(const std::vector<BlurRegion>&) { ++blurs.version; }
        void changed(const std::vector<double>&) { ++splits.version; }
        void changed(const std::vector<TimeRange>&) { ++hiddenCursor.version; }
        void changed(const std::vector<ZoomSegment>&) { ++zooms.version; }
    };
    // The lists as they are now.
    struct TakenLists {
        std::shared_ptr<const std::vector<CutRange>> cuts;
        std::shared_ptr<const std::vector<SpeedRange>> speeds;
        std::shared_ptr<const std::vector<BlurRegion>> blurs;
        std::shared_ptr<const std::vector<double>> splits;
        std::shared_ptr<const std::vector<TimeRange>> hiddenCursor;
        std::shared_ptr<const std::vector<ZoomSegment>> zooms;
    };
    TakenLists takeLists() const;

    // Preview.
    struct TakenSettings {
        EditSettings settings; // without its lists until filled()
        bool wantsWallpaper = false; // the desktop picture is to be filled in away from the main thread
        TakenLists lists;
        bool withHiddenCursor = false; // the pointer is drawn here
        // The settings with the taken lists copied in; on any thread.
        EditSettings& filled();
    };
    TakenSettings takeSettings() const;
    // The decisions to save, taken now; their lists are copied into them on the writer's thread.
    struct TakenEdits {
        EditDecisions decisions; // without its lists until filled()
        bool withZooms = false;
        TakenLists lists;
        EditDecisions filled() &&;
    };
    TakenEdits takeEdits() const;
    void prepare(std::uint64_t request, TakenSettings taken, std::shared_ptr<const StudioSetup> studio);
    void previewPrepared(std::uint64_t request, VideoEditor::Prepared material);

    // Saving.
    void writeEdits();
    void writeTimeline();
    // Runs `write` after every write asked for before, and reports how it went for `path`.
    void enqueueSave(const QString& path, std::function<void()> write);
    void flushWrites();
    void saveFinished(const QString& path, const std::optional<QString>& failure);
    void keptAside();

    // Export.
    void exportProgress(std::uint64_t run, double progress);
    void exportEnded(const QString& output, const std::optional<QString>& failure);

    // The desktop picture, made once on whichever thread asks first.
    struct Wallpaper {
        std::once_flag once;
        std::optional<platform::image::Bitmap> picture;
    };
    static void fillWallpaper(Wallpaper& wallpaper, const EditorServices& services);

    const QString url_;
    const std::shared_ptr<const EditorServices> services_;
    std::shared_ptr<const platform::media::Asset> asset_;
    std::unique_ptr<EditorPlayer> player_;
    std::shared_ptr<EditorWork::Serial> writer_;
    std::shared_ptr<Wallpaper> wallpaper_;

    double duration_ = 0;
    double trimStart_ = 0;
    double trimEnd_ = 0;
    std::vector<CutRange> cuts_;
    std::vector<SpeedRange> speeds_;
    float micVolume_ = 1.0f;
    float systemVolume_ = 1.0f;
    bool hasSystemAudio_ = false;
    std::optional<QUuid> selectedCutID_;
    std::optional<QUuid> selectedSpeedID_;
    InspectorTab inspectorTab_ = InspectorTab::edit;
    std::vector<BlurRegion> blurs_;
    std::vector<double> splits_;
    std::optional<ClosedRange> selectedPart_;
    std::vector<TimeRange> hiddenCursor_;
    std::optional<QUuid> selectedHiddenID_;
    std::optional<QRectF> crop_;
    bool showInspector_ = true;
    double timelineScale_ = 1.0;
    std::vector<platform::image::Bitmap> thumbnails_;
    std::vector<float> waveform_;
    bool commandMenuOpen_ = false;
    bool canUndo_ = false;
    bool canRedo_ = false;
    UndoHistory<EditSnapshot> history_{historyLimit};
    std::optional<EditSnapshot> committed_;
    bool applyingSnapshot_ = false;
    std::optional<CursorStyle> cursor_;
    std::optional<LookStyle> look_;
    PresetLibrary presets_;
    bool hadSavedEdits_ = true;
    std::optional<QUuid> selectedBlurID_;
    ScanState scanState_ = ScanState::idle();
    std::optional<platform::image::Bitmap> blurImage_;
    std::optional<VideoEditor::Prepared> prepared_;
    bool restoringEdits_ = false;
    OutputFormat format_ = OutputFormat::original;
    ReframeStyle style_ = ReframeStyle::crop;
    double cropPosition_ = 0.5;
    ExportState exportState_ = ExportState::idle();
    std::vector<Caption> captions_;
    CaptionState captionState_ = CaptionState::none();
    std::optional<ClosedRange> captionedRange_;
    bool burnCaptions_ = true;
    ExportKind exportKind_ = ExportKind::mp4;
    ExportQuality quality_ = ExportQuality::original;
    GIFOptions gif_;
    bool cleanAudio_ = true;
    std::shared_ptr<const StudioSetup> studio_;
    std::vector<ZoomSegment> zooms_;
    std::optional<QUuid> selectedZoomID_;
    double currentTime_ = 0;
    std::optional<platform::image::Bitmap> aimImage_;
    bool loadingZooms_ = false;
    bool seeking_ = false;
    bool cropEditing_ = false;
    std::optional<QString> saveError_;
    std::optional<QString> loadError_;
    bool opened_ = false;
    bool waveformKnown_ = false;

    // Opening.
    bool durationWaitOver_ = false;       // the duration is known, or the load sequence ended without it
    bool studioWaitsForDuration_ = false; // the project load ended first: the undo history starts once the load sequence has
    bool thumbnailsAssigned_ = false;
    std::optional<std::vector<float>> pendingWaveform_; // made before the film strip

    // Pending work: a newer request of a kind makes the older one void.
    std::uint64_t previewRequest_ = 0;
    std::unique_ptr<EditorClock::Pending> compositionTask_;
    std::unique_ptr<EditorClock::Pending> saveEdits_;
    std::unique_ptr<EditorClock::Pending> saveZooms_;
    std::optional<TakenEdits> editsToWrite_; // taken at the last request, not yet written
    std::shared_ptr<const std::vector<ZoomSegment>> zoomsToWrite_;
    mutable SharedLists shared_;
    bool keepDamagedEdits_ = false; // the file found at opening did not read: keep it before replacing it
    std::map<QString, QString> failedSaves_; // file → message of its last failed write
    std::uint64_t exportRun_ = 0;

    // ==== Editing: selection, trim, items, splits, zooms, undo and redo, pad stills ==========
    //
    // Every operation acts on the model as it stands and returns at once. It only writes
    // published values, so what follows an edit (preview, saving, the undo step) comes from
    // their change hooks; one that writes a list twice runs its hook twice. An identifier no
    // longer in its list, a missing selection, a playhead too close to an edge or a time, rate
    // or level that is not a finite number leaves the model as it was; anything else is
    // clamped, never refused. Items are found by identifier, the first in list order.
public:
    // The shortest lengths the operations leave, in seconds.
    static constexpr double shortestCut = 0.2;     // also blurs and hidden-pointer ranges
    static constexpr double shortestSpeed = 0.3;   // also zooms and the trim
    static constexpr double undoDelay = 0.35;
    static constexpr double blurStillSize = 900;   // also pictureStill
    static constexpr double aimStillSize = 640;

    // Plays when paused, else pauses (a rate that is not a number counts as playing); then
    // announces playStateChanged.
    void togglePlay();
    // The player's rate now (0: paused).
    double playerRate() const;

    // Any of the six selections is set.
    bool hasSelection() const;
    // The selected item of each kind; none without a selection or when it left its list.
    std::optional<CutRange> selectedCut() const;
    std::optional<SpeedRange> selectedSpeed() const;
    std::optional<BlurRegion> selectedBlur() const;
    std::optional<ZoomSegment> selectedZoom() const;
    // The rate of the first speed range covering the selected part (1 ms of slack); 1 without
    // a part or a range.
    double selectedPartRate() const;
    // The playhead, the trim ends, the splits, then both edges of every cut, speed range, zoom,
    // blur and hidden-pointer range, each list in its order, leaving out the item `excluding`;
    // not sorted, duplicates kept.
    std::vector<double> snapPoints(const std::optional<QUuid>& excluding = std::nullopt) const;
    // The zooms differ from those the recording's timeline derives (identifiers aside); false
    // without a project.
    bool zoomsEdited() const;

    // The clip part at `seconds` between the splits; clears it without splits.
    void selectPart(double seconds);
    // trimStart 0, then trimEnd the duration.
    void resetTrim();
    // Select the item under the playhead, or add one there and select it: a cut of 2 s, a speed
    // range of 3 s at rate 2, a hidden-pointer range of 3 s (only where the pointer is drawn).
    // A new item starts at the playhead, no later than 0.5 s before the end.
    void addCut();
    void addSpeed();
    void hideCursorHere();
    // Always adds a blur of 5 s over the middle of the picture and selects it.
    void addBlur();
    // Move or resize one item, held to the movie and its shortest length.
    void updateCut(const QUuid& id, double start, double end);
    void updateHidden(const QUuid& id, double start, double end);
    // Each given value is applied, one write each; a rate is stored as it comes.
    void updateSpeed(const QUuid& id, std::optional<double> start, std::optional<double> end,
                     std::optional<double> rate);
    // Applies `change` to a copy of the region, holds it to the movie and its rectangle to the
    // picture, and stores it unless the rectangle ends up outside or thinner than 0.01.
    void updateBlur(const QUuid& id, const std::function<void(BlurRegion&)>& change);
    // Plays the selected clip part at `rate` (1: at normal speed).
    void setPartSpeed(double rate);
    // Splits the selected speed range, zoom, blur or hidden-pointer range at the playhead, else
    // the clip; nothing where the rules forbid it.
    void split();
    // Removes the selected item; a selected clip part becomes a cut and its bounding splits go.
    void deleteSelected();

    // Selects the zoom under the playhead, or adds one there (up to 3 s, never into the next
    // zoom, level 2, aimed where the recorded pointer was) and selects it.
    void addZoom();
    // Selects the zoom and moves the playhead into it, where the zoom shows.
    void select(const QUuid& zoom);
    // Applies `change` to a copy of the zoom, holds it to the movie, 0.3 s and levels 1.1 to 4.
    void updateZoom(const QUuid& id, const std::function<void(ZoomSegment&)>& change);
    void deleteSelectedZoom();

    // Records the state from before the last change as a step now, then steps back (forward)
    // and writes that state back; every selection is cleared.
    void undo();
    void redo();

    // The picture at `seconds` for the pads and the crop controls: a recording's screen alone,
    // else the movie's own picture, at most 900 pixels on its longer side. `done` gets it, or
    // none when it cannot be made, on the main thread.
    void pictureStill(double seconds, std::function<void(std::optional<platform::image::Bitmap>)> done) const;

signals:
    // The player started or stopped, through togglePlay or by itself: views showing play or
    // pause read its rate again.
    void playStateChanged();

private:
    // The selection rule, one hook a selection.
    void selectedCutHook();
    void selectedSpeedHook();
    void selectedPartHook();
    void selectedHiddenHook();
    void selectedBlurHook();
    void selectedZoomHook();
    void exclusiveSelection(bool set, std::initializer_list<void (EditorModel::*)()> clearOthers, InspectorTab tab);
    void clearSelectedCut() { setSelectedCutID(std::nullopt); }
    void clearSelectedSpeed() { setSelectedSpeedID(std::nullopt); }
    void clearSelectedPart() { setSelectedPart(std::nullopt); }
    void clearSelectedHidden() { setSelectedHiddenID(std::nullopt); }
    void clearSelectedBlur() { setSelectedBlurID(std::nullopt); }
    void clearSelectedZoom() { setSelectedZoomID(std::nullopt); }
    // Where a new item starts.
    double newItemStart() const;

    // Undo.
    void scheduleUndoCommit();
    void commitUndo();
    void step(bool back);
    void apply(const EditSnapshot& state);
    void publishHistory();
    std::unique_ptr<EditorClock::Pending> undoCommit_;

    // While a batch is open the hooks run as always, but what they ask of the preview and the
    // saves is gathered and asked for once when it ends, with the values as they are then: an
    // undo writes sixteen values and would otherwise copy the whole edit for each of them.
    struct Batched {
        bool preview = false;
        bool edits = false;
        bool zooms = false;
    };
    std::optional<Batched> batch_;
    void endBatch();
    void scheduleRebuild();
    void scheduleEditsSave();
    void scheduleZoomsSave();

    // Pad stills: the item and time each was last asked for.
    struct StillRequest {
        QUuid id;
        double seconds = 0;
    };
    struct StillItem {
        QUuid id;
        double start = 0;
        double end = 0;
    };
    void refreshAimImage();
    void refreshBlurImage();
    void refreshStill(std::optional<StillItem> item, std::optional<StillRequest> EditorModel::*asked, double maxSize,
                      void (EditorModel::*publish)(std::optional<platform::image::Bitmap>));
    void loadStill(double seconds, double maxSize, std::function<void(std::optional<platform::image::Bitmap>)> done) const;
    std::optional<StillRequest> aimFor_;
    std::optional<StillRequest> blurImageFor_;

    // ==== Commands, captions, the sensitive-text scan, looks and presets, demonstration ====
public:
    // One row of the command table. `run` holds the model weakly and does nothing once it is
    // gone; it does not look at `enabled`.
    struct Command {
        QString id;       // stable, unique within one table
        QString title;    // what the menu shows and typed words are matched against
        QString shortcut; // the key equivalent as shown ("Ctrl+Alt+Z"), empty when none
        bool enabled = false;
        std::function<void()> run;
    };
    // Every command, in menu order, built anew from the model as it is now.
    std::vector<Command> commands();

    // The captions held were made for a range that covers the trim, within 0.05 s at each end.
    bool captionsCoverTrim() const;
    // Makes captions for the trim on this computer, unless a caption task runs.
    void generateCaptions();
    // Drops the captions and their range; a running task still ends with its own result.
    void removeCaptions();

    // Looks through the trim for sensitive text and adds a blur region over every piece found,
    // unless a scan runs. A recording with a project is scanned in its screen picture alone.
    void findSensitiveText();

    // The look in effect: the editor's own, else the default look.
    LookStyle lookStyle() const;
    // The pointer style in effect: the editor's own, else the recording's, else the default.
    CursorStyle cursorStyle() const;
    // The first saved preset with the look in effect (and, when the pointer is drawn, its
    // pointer style); none when none matches.
    std::optional<LookPreset> currentPreset() const;
    // Takes the preset's look, and its pointer style when the pointer is drawn.
    void applyPreset(const LookPreset& preset);
    // Saves the look and pointer style in effect under `name` (trimmed of white space at both
    // ends); a saved preset of that name, in any capitals, is replaced in place. An empty name
    // saves nothing.
    void savePreset(const QString& name);
    // Makes the current preset, else the look in effect, the look of new recordings.
    void useForNewRecordings();
    void deletePreset(QUuid id);

    // Fills the model with a fixed, typical edit for pictures of the editor: nothing is saved,
    // no undo step is recorded, no task runs. The caller keeps trimStart <= trimEnd.
    void loadDemo(double duration, double trimStart, double trimEnd, OutputFormat format, double position);

private:
    void captionsEnded(const ClosedRange& range, std::optional<std::vector<Caption>> made, const QString& failure);
    void scanProgress(double fraction);
    void scanEnded(std::optional<std::vector<BlurRegion>> found, const QString& failure);
    // Writes the presets to their file; a failure leaves the file and this copy as they are.
    void writePresets();

    // One log line per run of failed writes of the presets, not one per try.
    AppLog::FailureRun presetsSaveFailures_{ QStringLiteral("editor: could not save the presets: ") };
    bool togglingPlay_ = false;                  // togglePlay announces the change itself
};

} // namespace kestrine
