#pragma once
// The shared kit of the recorder window, the panels, the editor, the looks and the library:
// the text styles, the switch, the spinner, a filled button, SegmentButtons, a label that shows
// text literally, a symbol view, a painted panel, and the switch that turns animations off for
// tests. Main thread only.
#include <QAbstractButton>
#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPainterPath>
#include <QString>
#include <QStringList>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include <cmath>
#include <functional>
#include <optional>

class QMenu;
class QPainter;
class QTimer;
class QVariantAnimation;

namespace kestrine {

// Sizes of the interface's text styles in the application font (DejaVu Sans, whose digits are
// of equal width), in points.
enum class TextStyle { title2, title3, headline, body, callout, subheadline, caption, caption2 };

namespace TextStyles {
int pointSize(TextStyle style);
// The style's font; `weight` overrides its own (headline is semibold, the others regular).
QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
} // namespace TextStyles

namespace Animations {
// On by default; tests turn them off, so every change shows its end state at once.
bool enabled();
void setEnabled(bool on);
// Runs `step` from 0 to 1 over `seconds` (an ease-out curve) owned by `owner`; at once with 1
// when animations are off.
void run(QObject* owner, double seconds, std::function<void(double)> step);
} // namespace Animations

// A number that moves to each new target over `seconds` along `curve`, from wherever it stands
// (a reversal midway turns back from there); at once when animations are off. `moved` comes on
// every step, `value` is what to draw.
class Tween : public QObject {
    Q_OBJECT
public:
    Tween(double value, double seconds, QEasingCurve::Type curve, QObject* parent);
    double value() const { return value_; }
    double target() const { return target_; }
    void setTarget(double target);
    // The running animation, for tests that step its time; none after it ended.
    QVariantAnimation* animation() const;

signals:
    void moved(double value);

private:
    double value_;
    double target_;
    QVariantAnimation* animation_;
};

// An opacity effect on `widget` driven by a Tween (owned by the widget) between 0 and 1 over
// `seconds` on an ease-out curve; the widget is hidden once it has faded out. Its owner shows it
// and sets the target.
Tween* fadeTween(QWidget* widget, double seconds);

// Blurs the picture in place with about a Gaussian of `radius` pixels (three box passes each
// way, in time independent of the radius); made premultiplied ARGB32.
void blurImage(QImage& image, double radius);

namespace AttachedDevices {
// Whether the controls for attached phones and tablets are offered: where such devices can
// appear at all (the device catalog's answer), unless set otherwise (tests).
bool offered();
void setOffered(std::optional<bool> offered);
} // namespace AttachedDevices

// "&" doubled, so a menu or button text shows it instead of taking it as a shortcut mark.
QString menuText(const QString& text);
// Makes `menu` wide enough for its section headings each time it opens (the style sizes a menu
// by its items alone, and would cut a heading longer than them).
void fitSectionHeadings(QMenu* menu);
// The width a menu needs for its section headings (0 without one).
int sectionHeadingsWidth(const QMenu& menu);

// A label that shows its text exactly as given (never as rich text), in a style and colour.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    PlainLabel(const QString& text, TextStyle style, QWidget* parent = nullptr,
               std::optional<QFont::Weight> weight = std::nullopt);
    void setColor(const QColor& color);
    // Cut in the middle to the width it is given, on one line.
    void setElideMiddle(bool on);
    void setText(const QString& text);
    // The text as drawn at the present width: cut in the middle when eliding, else the text.
    QString shownText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString full_;
    bool elide_ = false;
};

// One symbol in one colour, `side` points square.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, double side, const QColor& color, QWidget* parent = nullptr);
    void setSymbol(const QString& name);
    void setColor(const QColor& color);
    const QString& symbol() const { return name_; }
    const QColor& color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double side_;
    QColor color_;
};

// A painted switch (the mini control size): a track in the accent when on, a white knob.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 26, 15 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A spinning progress indicator of `side` points; turns while visible and animations are on.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(double side, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double side_;
    int step_ = 0;
    QTimer* timer_;
};

// A button drawn as a filled rounded shape with a symbol and a text: the prominent button
// (accent), the bordered button (a chip fill) and the capsule buttons of the page.
class FilledButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { prominent, bordered, plain };
    FilledButton(const QString& text, Look look, QWidget* parent = nullptr);
    void setSymbol(const QString& name) { symbol_ = name; updateGeometry(); update(); }
    void setFill(const QColor& color) { fill_ = color; update(); }
    void setTextStyle(TextStyle style, QFont::Weight weight);
    void setPadding(int horizontal, int vertical) { padH_ = horizontal; padV_ = vertical; updateGeometry(); }
    void setStretched(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Look look_;
    QString symbol_;
    QColor fill_;
    QFont font_;
    int padH_ = 12;
    int padV_ = 5;
    bool hover_ = false;
};

// A small segmented control: one plain button per option, the chosen one on a fill.
class SegmentButtons : public QWidget {
    Q_OBJECT
public:
    // `labels`: the text of each option, in order; `selected` the chosen one's index.
    SegmentButtons(QStringList labels, int selected, QWidget* parent = nullptr);
    int selected() const { return selected_; }
    void setSelected(int index);
    const QStringList& labels() const { return labels_; }
    void setLabels(const QStringList& labels);
    // The rectangle of option `index` (for tests and hit areas).
    QRect optionRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // Pressed by the user.
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QStringList labels_;
    int selected_;
};

// A borderless text button in the caption style, in one colour (a link, a menu title); with a
// menu it shows it on press, no indicator.
class TextButton : public QToolButton {
    Q_OBJECT
public:
    TextButton(const QColor& color, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// A horizontal slider over a scale from 1 to `top` that moves on its natural logarithm: equal
// distances multiply the scale by equal factors. The track is QSlider's integers 0…steps
// standing for 0…ln top.
class LogSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int steps = 10000;
    explicit LogSlider(double top, QWidget* parent = nullptr);
    // e to the thumb's place on 0…ln top.
    double scale() const;
    // Moves the thumb to ln(scale), held to the track, without announcing `scaleMoved`.
    void setScale(double scale);

signals:
    // The user moved the thumb.
    void scaleMoved(double scale);

private:
    double top_;
};

// A divider one point thick, white at a tenth: `Qt::Vertical` stands between items of a row.
QWidget* dividerLine(Qt::Orientation orientation, QWidget* parent);

// A rounded fill with a one-point border inside it (none when the border is transparent).
void paintPanel(QPainter& painter, const QRectF& rect, const QColor& fill, double radius,
                const QColor& border = Qt::transparent);

// The name the user knows the recordings folder's parent by (the videos folder's, "Videos").
QString recordingsParentName();

// A folder the file manager and the desktop could not show: logged, and the user told so by a
// notice "Couldn't open the folder." naming it, over the active window. Returns the notice.
QWidget* showFolderFailure(const QUrl& folder);

// A widget that paints a rounded fill, an optional border, and holds a layout.
class Panel : public QWidget {
    Q_OBJECT
public:
    Panel(const QColor& fill, double radius, QWidget* parent = nullptr);
    void setBorder(const QColor& color) { border_ = color; update(); }
    void setFill(const QColor& fill) { fill_ = fill; update(); }
    // A capsule: the radius is half the height.
    void setCapsule(bool on) { capsule_ = on; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_ = Qt::transparent;
    double radius_;
    bool capsule_ = false;
};

// A popup frame with a painted card, shown above an anchor with an arrow under the card whose
// tip touches the middle of the anchor's top edge; hiding it calls `closed`.
class Popover : public QWidget {
    Q_OBJECT
public:
    static constexpr int arrowHeight = 9;
    static constexpr int arrowHalfWidth = 10;

    explicit Popover(QWidget* parent = nullptr);
    // Puts `content` in the frame (replacing any earlier one) and shows it above `anchor`.
    void present(QWidget* content, QWidget* anchor);
    QWidget* content() const { return content_; }
    // The arrow's tip, in global coordinates.
    QPoint arrowTip() const { return mapToGlobal(QPoint(int(std::lround(arrowX_)), height())); }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A card that grows or shrinks (a section opened, a warning added) is placed again, so it
    // keeps growing upwards and its arrow stays on the anchor.
    void resizeEvent(QResizeEvent* event) override;
    // The anchor's moves and size changes (a button whose text grows) move the popover with it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the card over the anchor and the arrow at the anchor's top edge.
    void place();
    // The card with the arrow under it, as one outline.
    QPainterPath outline() const;

    QWidget* content_ = nullptr;
    QPointer<QWidget> anchor_;
    double arrowX_ = 0; // the tip's distance from the left edge
};

} // namespace kestrine
