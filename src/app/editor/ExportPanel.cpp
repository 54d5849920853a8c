/*
 * Builds every export control once, then shows, hides and fills them from the model. A user's
 * choice calls a setter on the model, and the model's change signals all lead to refresh(), which
 * rereads the whole state instead of only the value that changed. The file type chooses between
 * the size list and the GIF options, while the export state chooses which of the progress, done
 * and failure rows is seen. Because refresh() uses the stored controls without checking them, the
 * constructor creates them all before it connects the model and calls refresh() for the first
 * time.
 */
#include "app/editor/ExportPanel.h"

#include "app/editor/EditorModel.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"
#include "platform/foundation/Workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace kestrine {

// Rounding down keeps 100% for a finished export: 0.999 gives 99.9 and shows 99%. The value is not
// clamped here, unlike the bar's in refresh().
QString ExportPanel::progressText(double progress)
{
    return QStringLiteral("Exporting\u2026 %1%").arg(int(std::floor(progress * 100)));
}

// Strictly greater, so a GIF of exactly the comfortable length shows no warning.
bool ExportPanel::warnsLongGif(double editedDuration) { return editedDuration > GIFOptions::comfortableSeconds; }

namespace {

// Shared look of the three lists. The width follows the entries' text and the fixed policy stops
// the row from stretching them; the accessible name stands in for a visible caption, which the row
// doesn't have.
QComboBox* picker(const QString& accessibleName, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setAccessibleName(accessibleName);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    box->setFont(TextStyles::font(TextStyle::callout));
    return box;
}

} // namespace

ExportPanel::ExportPanel(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("exportPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* settings = new QHBoxLayout;
    settings->setSpacing(8);
    kind_ = new SegmentButtons({QStringLiteral("MP4"), QStringLiteral("GIF")}, 0, this);
    kind_->setAccessibleName(QStringLiteral("File type"));
    kind_->setFixedWidth(110);
    settings->addWidget(kind_);
    settings->addStretch(1);
    // The entries carry no data: an entry's position is its index in allExportQualities, and both
    // the handler below and refresh() rely on that order.
    size_ = picker(QStringLiteral("Size"), this);
    for (const ExportQuality q : allExportQualities)
        size_->addItem(label(q));
    size_->setToolTip(QStringLiteral("Original keeps the recording's sharpness; 1080p and 720p make smaller files"));
    settings->addWidget(size_);
    // Here the number itself is stored as item data beside its "px" text, so the handler and
    // refresh() look values up by number and the list's order doesn't matter. The frame rates work
    // the same way.
    width_ = picker(QStringLiteral("Width"), this);
    for (const int w : GIFOptions::widths)
        width_->addItem(QStringLiteral("%1 px").arg(w), w);
    settings->addWidget(width_);
    fps_ = picker(QStringLiteral("Frames"), this);
    for (const int f : GIFOptions::frameRates)
        fps_->addItem(QStringLiteral("%1 fps").arg(f), f);
    settings->addWidget(fps_);
    column->addLayout(settings);

    loopRow_ = new QWidget(this);
    auto* loopLayout = new QHBoxLayout(loopRow_);
    loopLayout->setContentsMargins(0, 0, 0, 0);
    loop_ = new QCheckBox(QStringLiteral("Loop"), loopRow_);
    loopLayout->addWidget(loop_);
    loopLayout->addStretch(1);
    warning_ = new QWidget(loopRow_);
    auto* warningLayout = new QHBoxLayout(warning_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(4);
    warningLayout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 11, Theme::orange(), warning_));
    auto* warningText = new PlainLabel(QStringLiteral("Long GIFs get big"), TextStyle::caption, warning_);
    warningText->setColor(Theme::orange());
    warningLayout->addWidget(warningText);
    // Takes its number from the same constant as warnsLongGif(), so the text and the threshold
    // can't drift apart.
    warning_->setToolTip(QStringLiteral("Over %1 s, GIFs get large. Trim or cut for sharing.")
                             .arg(GIFOptions::comfortableSeconds));
    loopLayout->addWidget(warning_);
    column->addWidget(loopRow_);

    button_ = new FilledButton(QStringLiteral("Export MP4"), FilledButton::Look::prominent, this);
    button_->setSymbol(QStringLiteral("square.and.arrow.up"));
    button_->setStretched(true);
    button_->setPadding(12, 9);
    button_->setToolTip(QStringLiteral("Saves next to the original (Ctrl+E)"));
    column->addWidget(button_);

    progressRow_ = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(4);
    progress_ = new QProgressBar(progressRow_);
    // A thousand steps let the bar move by tenths of a percent, finer than the label's whole
    // percents; refresh() scales the model's fraction to match.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progressLayout->addWidget(progress_);
    progressLabel_ = new QLabel(progressRow_);
    progressLabel_->setTextFormat(Qt::PlainText);
    progressLabel_->setFont(TextStyles::font(TextStyle::caption));
    progressLayout->addWidget(progressLabel_);
    column->addWidget(progressRow_);

    doneRow_ = new QWidget(this);
    auto* doneLayout = new QHBoxLayout(doneRow_);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    doneLayout->setSpacing(8);
    doneLayout->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 14, Theme::green(), doneRow_));
    doneName_ = new PlainLabel(QString(), TextStyle::caption, doneRow_);
    doneName_->setElideMiddle(true);
    // The name's own width is ignored, so a long file name is shortened in the middle instead of
    // widening the panel or pushing the two buttons out.
    doneName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    doneLayout->addWidget(doneName_, 1);
    doneLayout->addSpacing(4);
    auto* play = new FilledButton(QStringLiteral("Play"), FilledButton::Look::bordered, doneRow_);
    play->setObjectName(QStringLiteral("playExport"));
    play->setTextStyle(TextStyle::caption, QFont::Normal);
    play->setPadding(8, 3);
    doneLayout->addWidget(play);
    auto* reveal = new FilledButton(QString(), FilledButton::Look::bordered, doneRow_);
    reveal->setObjectName(QStringLiteral("revealExport"));
    reveal->setSymbol(QStringLiteral("folder"));
    reveal->setPadding(8, 3);
    reveal->setToolTip(QStringLiteral("Show in Files"));
    doneLayout->addWidget(reveal);
    column->addWidget(doneRow_);

    failureRow_ = new QWidget(this);
    auto* failureLayout = new QHBoxLayout(failureRow_);
    failureLayout->setContentsMargins(0, 0, 0, 0);
    failureLayout->setSpacing(6);
    failureLayout->addWidget(new SymbolView(QStringLiteral("xmark.octagon.fill"), 12, Theme::red(), failureRow_), 0,
                             Qt::AlignTop);
    failure_ = new QLabel(failureRow_);
    // Plain text, so a message that happens to contain markup characters is shown literally;
    // QLabel would otherwise guess at rich text.
    failure_->setTextFormat(Qt::PlainText);
    failure_->setWordWrap(true);
    failure_->setFont(TextStyles::font(TextStyle::caption));
    QPalette red = failure_->palette();
    red.setColor(QPalette::WindowText, Theme::red());
    failure_->setPalette(red);
    failureLayout->addWidget(failure_, 1);
    column->addWidget(failureRow_);

    // The user's choices go to the model; the model's values come back under a blocker.
    EditorModel* m = &model_;
    connect(kind_, &SegmentButtons::chosen, this,
            [m](int i) { m->setExportKind(i == 0 ? ExportKind::mp4 : ExportKind::gif); });
    connect(size_, &QComboBox::activated, this,
            [m](int i) { m->setQuality(allExportQualities[std::size_t(std::clamp(i, 0, 2))]); });
    // The model takes the GIF options as a whole, so each handler copies the current ones, changes
    // a single field and hands them back; the other fields keep their values.
    connect(width_, &QComboBox::activated, this, [m, this](int i) {
        GIFOptions g = m->gif();
        g.width = width_->itemData(i).toInt();
        m->setGif(g);
    });
    connect(fps_, &QComboBox::activated, this, [m, this](int i) {
        GIFOptions g = m->gif();
        g.frameRate = fps_->itemData(i).toInt();
        m->setGif(g);
    });
    connect(loop_, &QCheckBox::clicked, this, [m](bool on) {
        GIFOptions g = m->gif();
        g.loops = on;
        m->setGif(g);
    });
    connect(button_, &QAbstractButton::clicked, this, [m] { m->exportEdit(); });
    // The written file is looked up at the click, not captured when the row appears, so the button
    // follows the latest export. In any state but Done, the click does nothing.
    connect(play, &QAbstractButton::clicked, this, [m] {
        if (const auto* done = std::get_if<EditorModel::ExportState::Done>(&m->exportState().value))
            platform::workspace()->open(QUrl::fromLocalFile(done->url));
    });
    connect(reveal, &QAbstractButton::clicked, this, [m] {
        if (const auto* done = std::get_if<EditorModel::ExportState::Done>(&m->exportState().value))
            platform::workspace()->reveal({QUrl::fromLocalFile(done->url)});
    });

    // Trim, cuts and speeds are here because they can change the edited duration, on which the
    // long-GIF warning depends. The list compiles only while all these signals have the same
    // signature.
    for (const auto signal : {&EditorModel::exportKindChanged, &EditorModel::qualityChanged, &EditorModel::gifChanged,
                              &EditorModel::exportStateChanged, &EditorModel::durationChanged,
                              &EditorModel::trimStartChanged, &EditorModel::trimEndChanged, &EditorModel::cutsChanged,
                              &EditorModel::speedsChanged})
        connect(&model, signal, this, [this] { refresh(); });
    refresh();
}

// Safe to call at any time and in any order, as it depends only on the model's current values and
// sets every row's visibility anew.
void ExportPanel::refresh()
{
    const bool gif = model_.exportKind() == ExportKind::gif;
    {
        const QSignalBlocker b1(kind_), b2(size_), b3(width_), b4(fps_), b5(loop_);
        kind_->setSelected(gif ? 1 : 0);
        for (std::size_t i = 0; i < allExportQualities.size(); ++i)
            if (allExportQualities[i] == model_.quality())
                size_->setCurrentIndex(int(i));
        // findData() gives -1 for a value the list doesn't offer; the first entry is then shown,
        // and the model keeps its own value.
        width_->setCurrentIndex(std::max(0, width_->findData(model_.gif().width)));
        fps_->setCurrentIndex(std::max(0, fps_->findData(model_.gif().frameRate)));
        loop_->setChecked(model_.gif().loops);
    }
    size_->setVisible(!gif);
    width_->setVisible(gif);
    fps_->setVisible(gif);
    loopRow_->setVisible(gif);
    warning_->setVisible(gif && warnsLongGif(model_.editedDuration()));
    button_->setText(gif ? QStringLiteral("Export GIF") : QStringLiteral("Export MP4"));
    const auto& state = model_.exportState();
    // Off during an export, so this button can't start a second one, and off while the duration is
    // 0, when there is nothing to export.
    button_->setEnabled(!state.isExporting() && model_.duration() != 0);

    // The state holds one alternative at a time, so at most one of the three rows shows; with none
    // of them matching, all are hidden.
    const auto* exporting = std::get_if<EditorModel::ExportState::Exporting>(&state.value);
    progressRow_->setVisible(exporting != nullptr);
    if (exporting) {
        // A progress of 0.4567 puts the bar at 456 of 1000 while the label reads 45%. Clamping
        // keeps the value within the bar's range, since QProgressBar ignores values outside it.
        progress_->setValue(int(std::clamp(exporting->progress, 0.0, 1.0) * 1000));
        progressLabel_->setText(progressText(exporting->progress));
    }
    const auto* done = std::get_if<EditorModel::ExportState::Done>(&state.value);
    doneRow_->setVisible(done != nullptr);
    if (done)
        doneName_->setText(QFileInfo(done->url).fileName());
    const auto* failed = std::get_if<EditorModel::ExportState::Failed>(&state.value);
    failureRow_->setVisible(failed != nullptr);
    if (failed)
        failure_->setText(failed->message);
}

} // namespace kestrine
