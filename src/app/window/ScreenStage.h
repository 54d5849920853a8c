#pragma once
// The record page's stage in Screen mode: the chosen source's still laid out as the take will
// look (filling the stage, or as a card with a shadow on the background of the look for new
// recordings), the source menu, the bar of screen options, a hint or the permission card, and a
// preview of the camera bubble until the first still. It owns no state: it shows the recorder
// model and writes its properties. Main thread only.
#include "app/bar/BubbleSize.h"
#include "app/kit/Kit.h"
#include "core/look/Look.h"

#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace kestrine {

class BackgroundPreview;
class CameraPreviewView;
class LiveState;
class Panel;
class PlainLabel;
class RecorderModel;
class SegmentButtons;

// The source still, or the placeholder while there is none. Only it watches the still, so a new
// one every 1.5 s repaints it alone. It paints opaque: what lies under its rounded corners comes
// from `underlay`, given the rectangle in the view's own coordinates.
class PreviewStill : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRectF&)>;
    PreviewStill(LiveState& live, Painter placeholder, QWidget* parent = nullptr);
    void setUnderlay(Painter underlay) { underlay_ = std::move(underlay); update(); }
    void setRadius(double radius) { radius_ = radius; update(); }
    int paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LiveState& live_;
    Painter placeholder_;
    Painter underlay_;
    double radius_ = 0;
    int paints_ = 0;
};

// A menu shown from a label row: a symbol, a text cut in the middle, a bold chevron, on a
// capsule when asked; the menu's own indicator hidden.
class MenuLabel : public QToolButton {
    Q_OBJECT
public:
    MenuLabel(TextStyle style, QWidget* parent = nullptr);
    void setLabel(const QString& symbol, const QString& text);
    void setCapsule(bool on, double maxWidth);
    const QString& labelText() const { return text_; }
    const QString& labelSymbol() const { return symbol_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString text_;
    bool capsule_ = false;
    double maxWidth_ = 1e6;
    TextStyle textStyle_;
};

class ScreenStage : public QWidget {
    Q_OBJECT
public:
    explicit ScreenStage(RecorderModel& model, QWidget* parent = nullptr);
    ~ScreenStage() override;

    // The card's rectangle for a stage of size `stage`, origin top left.
    QRectF screenCard(QSizeF stage) const;
    // The bubble preview's diameter for a card `cardWidth` wide on a main screen `screenWidth`
    // points wide (none, or a width of 0: no main screen, 1512 taken).
    static double bubbleDiameter(BubbleSize size, double cardWidth, std::optional<double> screenWidth);
    // The main screen's width, none without one.
    static std::optional<double> mainScreenWidth();
    // Card mode: a background behind a card (the backdrop is on, or the source is a device).
    bool cardMode() const;
    // The hint's text; empty when none shows (also when the permission card does).
    QString hint() const;

    // Makes `kind` the background of the look for new recordings, saves the presets file and
    // turns the background on.
    void pickBackground(const BackgroundKind& kind);

    // Parts, for tests and pictures.
    MenuLabel* sourceMenu() const { return sourceMenu_; }
    MenuLabel* zoomMenu() const { return zoomMenu_; }
    MenuLabel* backgroundMenu() const { return backgroundMenu_; }
    SegmentButtons* bubbleSizes() const { return bubbleSizes_; }
    PreviewStill* still() const { return still_; }
    QWidget* bubblePreview() const { return bubble_; }
    QWidget* permissionCard() const { return permissionCard_; }
    QWidget* optionsBar() const { return options_; }
    int paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void layoutParts();
    void buildSourceMenu();
    void buildZoomMenu();
    void buildBackgroundMenu();
    // The stage's backdrop within `region` (stage coordinates): the black frame, the background
    // and the card's shadow.
    void paintBackdrop(QPainter& p, const QRectF& region);
    void paintPlaceholder(QPainter& p, const QRectF& rect);

    RecorderModel& model_;
    BackgroundPreview* background_;
    PreviewStill* still_;
    QWidget* bubble_;
    CameraPreviewView* bubbleCamera_ = nullptr;
    MenuLabel* sourceMenu_;
    Panel* options_;
    QWidget* bubbleGroup_;
    SegmentButtons* bubbleSizes_;
    MenuLabel* zoomMenu_;
    MenuLabel* backgroundMenu_;
    Panel* hint_;
    PlainLabel* hintText_;
    QWidget* permissionCard_;
    QImage wallpaperScaled_;
    int paints_ = 0;
};

} // namespace kestrine
