#pragma once
// The inspector's Sound page: the voice clean-up of the export and the volume of each sound
// track. Built again when the export kind or the presence of computer audio changes; the
// volumes and the switch follow the model in place, so a slider is never rebuilt under a drag.
#include "app/editor/EditorModel.h"

#include <QWidget>

class QSlider;
class QVBoxLayout;

namespace kestrine {

class PlainLabel;
class Switch;

// A volume as the readout shows it: the factor in per cent, rounded half away from zero.
QString volumeText(double value);

// One volume: the title beside its symbol, the readout, and a slider over 0…2 in steps of 0.05.
class VolumeRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int steps = 40; // 0…2 in 0.05

    VolumeRow(const QString& title, const QString& systemImage, QWidget* parent = nullptr);
    void setValue(float value);
    QSlider* slider() const { return slider_; }
    PlainLabel* readout() const { return readout_; }

signals:
    void moved(float value);

private:
    QSlider* slider_ = nullptr;
    PlainLabel* readout_ = nullptr;
};

class SoundPage : public QWidget {
    Q_OBJECT
public:
    explicit SoundPage(EditorModel& model, QWidget* parent = nullptr);

    Switch* cleanUp() const { return cleanUp_; }
    VolumeRow* micRow() const { return mic_; }
    // None without a computer-audio track.
    VolumeRow* systemRow() const { return system_; }
    QWidget* volumeCard() const { return volumeCard_; }
    // The GIF note; none unless GIF is chosen.
    QWidget* gifNote() const { return gifNote_; }

private:
    void rebuild();
    void refreshValues();

    EditorModel& model_;
    QVBoxLayout* column_ = nullptr;
    Switch* cleanUp_ = nullptr;
    VolumeRow* mic_ = nullptr;
    VolumeRow* system_ = nullptr;
    QWidget* volumeCard_ = nullptr;
    QWidget* gifNote_ = nullptr;
};

} // namespace kestrine
