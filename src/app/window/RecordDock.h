#pragma once
// The band of recording controls on the record page: the camera, microphone and computer-audio
// tiles and the record column. It holds no state: every control shows a property of the recorder
// model and every action calls one of its operations. Main thread only.
#include <QString>
#include <QWidget>

#include <array>

class QAbstractButton;
class QComboBox;
class QShortcut;

namespace kestrine {

class ConnectIPhoneButton;
class FilledButton;
class LiveLevelMeter;
class PlainLabel;
class RecordButton;
class RecorderModel;
class Switch;
class SymbolView;

// One tile: a header row (symbol, title, a switch) over its content, on a field fill.
class DockTile : public QWidget {
    Q_OBJECT
public:
    DockTile(QWidget* parent = nullptr);
    void setHeader(const QString& title, const QString& symbol, bool on);
    QString title() const;
    QString symbol() const;
    Switch* accessory() const { return switch_; }
    void addContent(QWidget* content);
    // The tile's fill over the dock's card, as one opaque colour.
    static QColor fill();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolView* symbol_;
    PlainLabel* title_;
    Switch* switch_;
};

class RecordDock : public QWidget {
    Q_OBJECT
public:
    explicit RecordDock(RecorderModel& model, QWidget* parent = nullptr);

    // "Boost off", or "Boost +12 dB" (the fraction cut off); a non-finite or absurd value reads
    // "off".
    static QString boostTitle(float decibels);
    // One entry of the boost menu: "Off", or "+6 dB".
    static QString boostItem(float decibels);
    // The record button's enabling rule.
    bool recordEnabled() const;

    DockTile* cameraTile() const { return cameraTile_; }
    DockTile* micTile() const { return micTile_; }
    DockTile* audioTile() const { return audioTile_; }
    QComboBox* cameraPicker() const { return cameraPicker_; }
    QComboBox* micPicker() const { return micPicker_; }
    PlainLabel* cameraStatus() const { return cameraStatus_; }
    ConnectIPhoneButton* connectButton() const { return connect_; }
    QWidget* levelRow() const { return levelRow_; }
    LiveLevelMeter* meter() const { return meter_; }
    QAbstractButton* boostMenu() const { return boost_; }
    PlainLabel* audioLine() const { return audioLine_; }
    PlainLabel* audioNote() const { return audioNote_; }
    RecordButton* recordButton() const { return record_; }
    FilledButton* pauseButton() const { return pause_; }
    FilledButton* dockButton() const { return dock_; }
    // The hidden camera shortcuts Ctrl+1 … Ctrl+9; enabled for the cameras there are.
    const std::array<QShortcut*, 9>& cameraShortcuts() const { return shortcuts_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    RecorderModel& model_;
    DockTile* cameraTile_;
    DockTile* micTile_;
    DockTile* audioTile_;
    QComboBox* cameraPicker_;
    QComboBox* micPicker_;
    PlainLabel* cameraStatus_;
    ConnectIPhoneButton* connect_ = nullptr;
    QWidget* levelRow_;
    LiveLevelMeter* meter_;
    QAbstractButton* boost_;
    PlainLabel* audioLine_;
    PlainLabel* audioNote_;
    RecordButton* record_;
    FilledButton* pause_;
    FilledButton* dock_;
    std::array<QShortcut*, 9> shortcuts_{};
    bool refreshing_ = false;
};

} // namespace kestrine
