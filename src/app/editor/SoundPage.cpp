/*
 * Shows the sound settings and writes them straight to the model. A control's signal calls a model
 * setter; the model's change signals lead back to refreshValues, which sets the controls with
 * their signals blocked so that the round trip ends there. The export kind and the presence of
 * computer audio decide which widgets exist, so a change of either goes through rebuild, which
 * ends in refreshValues to fill the new controls.
 */
#include "app/editor/SoundPage.h"

#include "app/editor/InspectorParts.h"

#include "app/kit/Cards.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace kestrine {

// A factor of 1 reads "100 %" and 1.25 reads "125 %". Rounding to a whole number also hides float
// error, such as 0.55 held as 0.5500000119.
QString volumeText(double value)
{
    return QString::asprintf("%lld", static_cast<long long>(std::llround(value * 100))) + QStringLiteral(" %");
}

VolumeRow::VolumeRow(const QString& title, const QString& systemImage, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("volumeRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->addWidget(new SymbolView(systemImage, 14, palette().color(QPalette::WindowText), this));
    row->addWidget(new PlainLabel(title, TextStyle::callout, this));
    row->addStretch(1);
    readout_ = new PlainLabel(QString(), TextStyle::callout, this);
    readout_->setObjectName(QStringLiteral("readout"));
    readout_->setColor(Theme::secondaryText());
    row->addWidget(readout_);
    column->addLayout(row);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, steps);
    slider_->setSingleStep(1);
    slider_->setPageStep(2);
    column->addWidget(slider_);
    // The slider counts whole steps, so step 20 is a factor of 1.0 and step 40 is 2.0. This runs
    // for the mouse and the keyboard alike, but not for setValue below, which blocks the signal.
    connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        const float value = float(step) * 0.05f;
        readout_->setText(volumeText(value));
        emit moved(value);
    });
}

// Shows a value from the model without emitting moved. The slider takes the nearest step while the
// readout keeps the value given: 0.52 puts the slider on step 10, which is 0.5, and still reads
// "52 %".
void VolumeRow::setValue(float value)
{
    const QSignalBlocker quiet(slider_);
    slider_->setValue(int(std::lround(double(value) / 0.05)));
    // The blocked slider does not reach the lambda that normally writes the readout, so it is
    // written here.
    readout_->setText(volumeText(value));
}

SoundPage::SoundPage(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("page-sound"));
    column_ = pageColumn(this);
    connect(&model, &EditorModel::exportKindChanged, this, [this] { rebuild(); });
    connect(&model, &EditorModel::hasSystemAudioChanged, this, [this] { rebuild(); });
    for (auto signal : {&EditorModel::micVolumeChanged, &EditorModel::systemVolumeChanged, &EditorModel::cleanAudioChanged})
        connect(&model, signal, this, [this] { refreshValues(); });
    rebuild();
}

void SoundPage::rebuild()
{
    emptyColumn(column_);
    // The lambdas below capture this pointer by value; the model has to outlive the controls.
    EditorModel* m = &model_;
    const bool gif = model_.exportKind() == ExportKind::gif;
    // Cleared first because the note is made for GIF only, and gifNote() must not return the one
    // from an earlier build.
    gifNote_ = nullptr;
    if (gif) {
        gifNote_ = new QWidget(this);
        gifNote_->setObjectName(QStringLiteral("gifNote"));
        auto* row = new QHBoxLayout(gifNote_);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new SymbolView(QStringLiteral("info.circle"), 12, Theme::secondaryText(), gifNote_));
        row->addWidget(noteLabel(QStringLiteral("GIFs have no sound. These apply to MP4 exports."), TextStyle::caption,
                                 gifNote_),
                       1);
        column_->addWidget(gifNote_);
    }

    // The switch beside the title; the detail under both, across the card's width.
    auto* cleanCard = new Card(this);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* cleanRow = new QHBoxLayout;
    cleanRow->addWidget(new PlainLabel(QStringLiteral("Clean up voice"), TextStyle::body, cleanCard), 1);
    cleanUp_ = new Switch(cleanCard);
    cleanUp_->setObjectName(QStringLiteral("cleanUp"));
    connect(cleanUp_, &Switch::toggled, cleanCard, [m](bool on) { m->setCleanAudio(on); });
    cleanRow->addWidget(cleanUp_);
    texts->addLayout(cleanRow);
    auto* detail = new PlainLabel(QStringLiteral("Even level, less rumble and background noise"), TextStyle::caption, cleanCard);
    detail->setColor(Theme::secondaryText());
    texts->addWidget(detail);
    cleanCard->content()->addLayout(texts);
    column_->addWidget(cleanCard);

    auto* card = new Card(this);
    volumeCard_ = card;
    card->setObjectName(QStringLiteral("volumeCard"));
    card->add(new CardTitle(QStringLiteral("Volume"), card));
    const bool both = model_.hasSystemAudio();
    // Without computer audio there is one row, titled "Sound"; it still sets the microphone
    // volume.
    mic_ = new VolumeRow(both ? QStringLiteral("Voice") : QStringLiteral("Sound"), QStringLiteral("mic"), card);
    connect(mic_, &VolumeRow::moved, card, [m](float v) { m->setMicVolume(v); });
    card->add(mic_);
    // Null tells refreshValues and callers of systemRow() that there is no second track.
    system_ = nullptr;
    if (both) {
        system_ = new VolumeRow(QStringLiteral("Computer audio"), QStringLiteral("speaker.wave.2"), card);
        connect(system_, &VolumeRow::moved, card, [m](float v) { m->setSystemVolume(v); });
        card->add(system_);
    }
    // Disabling the card disables the rows inside it. The clean-up card is a separate card and
    // stays enabled.
    card->setEnabled(!gif);
    column_->addWidget(card);
    column_->addStretch(1);
    refreshValues();
}

// Needs the controls that rebuild makes, so it must not run before the first build.
void SoundPage::refreshValues()
{
    {
        // setChecked emits toggled when the state changes, which would send the model's own value
        // back to it.
        const QSignalBlocker quiet(cleanUp_);
        cleanUp_->setChecked(model_.cleanAudio());
    }
    mic_->setValue(model_.micVolume());
    if (system_)
        system_->setValue(model_.systemVolume());
}

} // namespace kestrine
