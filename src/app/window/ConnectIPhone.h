#pragma once
// The way to an iPhone as the camera: the connect button of the dock's camera tile (a link-style
// text, or a bordered button with an icon and a status line), the help it opens in a popover, and
// the system check the help adds once the wait has lasted more than 15 s. They show the recorder
// model's waiting state and call its operations. Main thread only.
#include <QDateTime>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QTimer;

namespace kestrine {

class PlainLabel;
class Popover;
class RecorderModel;
class Spinner;
class SymbolView;

class ConnectIPhoneButton : public QWidget {
    Q_OBJECT
public:
    ConnectIPhoneButton(RecorderModel& model, bool compact, QWidget* parent = nullptr);
    // Waiting for an iPhone: a wish of the iPhone kind is pending.
    bool waiting() const;
    bool paused() const;
    QString title() const;
    // The full form's status line, empty in the compact form.
    QString status() const;
    QString symbol() const;
    QAbstractButton* button() const { return button_; }
    Popover* popover() const { return popover_; }

private:
    void refresh();
    void presentHelp();

    RecorderModel& model_;
    bool compact_;
    QAbstractButton* button_;
    PlainLabel* status_ = nullptr;
    SymbolView* icon_ = nullptr;
    Spinner* spinner_ = nullptr;
    Popover* popover_ = nullptr;
};

// The help popover's content.
class ConnectIPhoneHelp : public QWidget {
    Q_OBJECT
public:
    // `now`: the clock the system check is timed by (the wall clock by default).
    ConnectIPhoneHelp(RecorderModel& model, bool paused, QWidget* parent = nullptr,
                      std::function<QDateTime()> now = {});
    QString title() const;
    QStringList steps() const;
    // Whether the system check shows now.
    bool systemCheckShown() const;
    // The once-a-second evaluation of the system check.
    void tick();
    QAbstractButton* searchAgainButton() const { return searchAgain_; }
    QAbstractButton* stopWaitingButton() const { return stopWaiting_; }

private:
    RecorderModel& model_;
    bool paused_;
    std::function<QDateTime()> now_;
    PlainLabel* title_;
    QStringList steps_;
    QWidget* systemCheck_;
    QAbstractButton* searchAgain_;
    QAbstractButton* stopWaiting_;
    QTimer* timer_;
};

// Shown after the first 15 s of waiting: the system does not see the phone, and what to try.
class SystemCheck : public QWidget {
    Q_OBJECT
public:
    explicit SystemCheck(RecorderModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kestrine
