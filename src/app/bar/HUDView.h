#pragma once
// The recording bar's view: the setup bar while the dock is open and no take runs, the recording
// controls otherwise, inside the bar's frame (a dark rounded fill, a purple gradient border and,
// where a compositor shows translucency, a purple glow and a shadow) with an 18-point margin
// around it. It follows the recorder model at once and keeps no state of its own; every control
// shows a property of the model and every action calls one of its operations. Its size hint is
// the panel's fitting size. Main thread only.
#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;

namespace kestrine {

class RecorderModel;

namespace HUDStyle {
// The bar's accent, sRGB (0.62, 0.36, 1.0).
QColor purple();
// DejaVu Sans at `points` (rounded to whole pixels) and `weight`.
QFont font(double points, QFont::Weight weight);
// What a menu shows for a title: literally, "&" kept, line breaks and tabs as spaces.
QString menuItemText(const QString& title);
// A source title as a menu button's value: whole under 15 user-perceived characters, else its
// first 13 and "…".
QString shortenedTitle(const QString& title);
// A row of fixed-size items without spacing, sized to them.
QHBoxLayout* fixedRow(QWidget* holder);
} // namespace HUDStyle

// One tile of the bar: a symbol over a caption, 58 × 48 points, a white fill while on and a
// lighter one while pressed; at 0.35 opacity when disabled.
class HUDButton : public QAbstractButton {
    Q_OBJECT
public:
    HUDButton(const QString& symbol, const QString& caption, QWidget* parent = nullptr);
    void set(const QString& symbol, const QString& caption, const QColor& tint, bool on, bool enabled,
             const QString& help);
    const QString& symbol() const { return symbol_; }
    const QString& caption() const { return caption_; }
    const QColor& tint() const { return tint_; }
    bool isOn() const { return on_; }
    double shownOpacity() const { return isEnabled() ? 1.0 : 0.35; }
    QSize sizeHint() const override { return { 58, 48 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString caption_;
    QColor tint_ = Qt::white;
    bool on_ = false;
};

// A menu shown as a bar tile: a value (or a symbol) with an upward chevron over a caption; its
// menu is rebuilt from the model whenever it is closed and the model changes, and when it opens.
class HUDMenuButton : public QToolButton {
    Q_OBJECT
public:
    struct Look {
        double valuePoints = 12;  // the value's text size
        double chevronPoints = 7; // the chevron's size
        double chevronOpacity = 0.7;
        int spacing = 3;          // between the value and the chevron
    };
    HUDMenuButton(Look look, std::function<void(QMenu&)> populate, QWidget* parent = nullptr);
    // `value` empty shows the symbol.
    void set(const QString& caption, const QString& symbol, const QString& value, bool on, int width,
             bool enabled, const QString& help);
    // Rebuilds the menu from the model now (unless it is open).
    void refresh();
    const QString& caption() const { return caption_; }
    const QString& symbol() const { return symbol_; }
    const QString& value() const { return value_; }
    bool isOn() const { return on_; }
    double shownOpacity() const { return isEnabled() ? 1.0 : 0.35; }
    QSize sizeHint() const override { return { width_, 48 }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    std::function<void(QMenu&)> populate_;
    QMenu* menu_;
    QString caption_;
    QString symbol_;
    QString value_;
    bool on_ = false;
    int width_ = 58;
};

// The setup bar's record button: a red capsule with a white dot and "Record".
class HUDRecordButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HUDRecordButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    double shownOpacity() const { return isEnabled() ? 1.0 : 0.35; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

class HUDView : public QWidget {
    Q_OBJECT
public:
    explicit HUDView(RecorderModel& model, QWidget* parent = nullptr);

    // The margin around the visible bar, for the glow and shadow.
    static constexpr int margin = 18;
    static constexpr int barHeight = 58;

    // With a compositor: antialiased edges, glow and shadow; without one the bar is drawn at full
    // opacity without them, for a window mask of its rounded rectangle.
    void setComposited(bool on);
    bool composited() const { return composited_; }
    // The visible bar's rounded rectangle, in this view's coordinates.
    QRectF barRect() const;

    QWidget* setupBar() const { return setup_; }
    QWidget* recordingBar() const { return recording_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // After a change of isRecording, mode or cameraEnabled, or of the bar's width, on a later
    // turn of the event loop.
    void refitWanted();
    // The window moved: dragged by the user (a window on the screen reports no move event of
    // its own for that), or placed.
    void moved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void buildRecordingBar();
    void buildSetupBar();
    // Everything from the model, except the status area.
    void sync();
    void syncStatus();
    void syncSetup();
    QWidget* divider(QWidget* parent);
    QWidget* dragHandle(QWidget* parent, bool withIcon, const QString& help);
    HUDButton* action(QWidget* parent, const char* name, const QString& symbol, const QString& caption,
                      std::function<void()> act);
    HUDMenuButton* menuButton(QWidget* parent, const char* name, HUDMenuButton::Look look,
                              std::function<void(QMenu&)> populate);

    RecorderModel& model_;
    bool composited_ = true;
    int fittedWidth_ = -1; // the width the last refit was asked for
    QWidget* content_;
    QHBoxLayout* contentLayout_;
    QWidget* setup_ = nullptr;
    QWidget* recording_ = nullptr;
    std::vector<HUDMenuButton*> menus_;
    std::vector<QWidget*> sceneControls_; // exist only while the take can switch scenes
    std::vector<QWidget*> screenOnly_;    // setup items only in the screen mode

    // ---- The recording controls ----
    QWidget* statusDot_ = nullptr;
    QWidget* pausedSymbol_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QAbstractButton* message_ = nullptr;
    HUDButton* pause_ = nullptr;
    HUDButton* stop_ = nullptr;
    HUDButton* zoomIn_ = nullptr;
    HUDButton* zoomOut_ = nullptr;
    HUDMenuButton* level_ = nullptr;
    HUDButton* screenshot_ = nullptr;
    HUDButton* scene_ = nullptr;

    // ---- The setup bar ----
    HUDButton* modeScreen_ = nullptr;
    HUDButton* modeCamera_ = nullptr;
    HUDMenuButton* displayMenu_ = nullptr;
    HUDMenuButton* windowMenu_ = nullptr;
    HUDMenuButton* cameraMenu_ = nullptr;
    HUDMenuButton* micMenu_ = nullptr;
    HUDButton* audio_ = nullptr;
    HUDMenuButton* zoomMenu_ = nullptr;
    HUDRecordButton* record_ = nullptr;
    HUDButton* close_ = nullptr;
};

} // namespace kestrine
