/*
 * Builds the controls that edit a pointer style, a zoom speed and a motion blur, plus the number
 * formats and layout helpers they share with the pages around them. The values stay with the host.
 * In the pointer and motion controls a user's action reads the current style through the binding,
 * changes one field, writes the whole style back and then refreshes the widgets from the binding;
 * SliderRow stores the slider's value directly. The constructors end with a refresh, so a binding
 * has to be readable by then. Button groups report indexes, which the tables of steps, effects and
 * enumerators turn into values.
 */
#include "app/looks/LookControls.h"

#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace kestrine {

namespace LookFormat {

QString percent(double fraction)
{
    // Only %1 is a placeholder in the pattern; the last percent sign stays as text. 0.756 becomes
    // 75.6, rounds to 76 and reads "76%".
    return QStringLiteral("%1%").arg(std::llround(fraction * 100));
}

QString padding(double value) { return percent(value); }

QString corners(double value)
{
    // The radius is shown as a share of the largest one offered, so the upper bound reads 100% and
    // half of it 50%. The threshold catches the tiny remainders a continuous slider can leave near
    // zero.
    return value < 0.001 ? QStringLiteral("Square") : percent(value / CardStyle::radii.upperBound);
}

QString shadow(double value)
{
    // Tested before rounding: 0.006 would round to 1% but reads "Off".
    return value < 0.01 ? QStringLiteral("Off") : percent(value);
}

QString size(double value)
{
    // %g drops trailing zeros and keeps six significant digits, so a size of 1.25 shows both its
    // decimals.
    return QString::asprintf("%g", value) + QChar(0x00D7);
}

} // namespace LookFormat

QString trimmedOfSpaces(const QString& text)
{
    // The kept part is the half-open range from `from` to `to`. For two spaces, "a b" and a tab,
    // the range ends as 2 to 5 and the inner space survives. A text of blanks alone moves `from`
    // up to `to`, so the second loop never runs and the result is empty.
    qsizetype from = 0, to = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

QVBoxLayout* cardColumn(QWidget* owner)
{
    // Constructing the layout with its owner installs it there, so the owner must not have a
    // layout yet.
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return column;
}

QWidget* labelledBlock(const QString& heading, QWidget* control, const QString& help, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new PlainLabel(heading, TextStyle::callout, block), 0, Qt::AlignLeft);
    // Adding the control makes it a child of the block, whatever parent it was created with. Left
    // alignment keeps it at its own width instead of stretching it across the column.
    column->addWidget(control, 0, Qt::AlignLeft);
    // The tip sits on the block, so it also appears over the heading and the control as long as
    // they have no tip of their own.
    if (!help.isEmpty())
        block->setToolTip(help);
    return block;
}

// ---- SliderRow ----

SliderRow::SliderRow(const QString& title, Binding<double> value, ControlRange range,
                     std::function<QString(double)> format, QWidget* parent)
    : QWidget(parent)
    , value_(std::move(value))
    , format_(std::move(format))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new PlainLabel(title, TextStyle::body, this);
    label->setFixedWidth(58);
    row->addWidget(label);
    slider_ = new DoubleSlider(range, this);
    row->addWidget(slider_, 1);
    text_ = new PlainLabel(QString(), TextStyle::body, this);
    text_->setColor(Theme::secondaryText());
    text_->setFixedWidth(52);
    text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(text_);
    // Only the text is updated after a write. Calling refresh here would set the slider again
    // while the user is still dragging it.
    connect(slider_, &DoubleSlider::moved, this, [this](double v) {
        value_.write(v);
        text_->setText(format_(v));
    });
    refresh();
}

void SliderRow::refresh()
{
    const double v = value_.read();
    slider_->setDoubleValue(v);
    text_->setText(format_(v));
}

QString SliderRow::valueText() const { return text_->text(); }

// ---- CursorStyleControls ----

const std::array<std::pair<const char*, double>, 4> CursorStyleControls::smoothSteps{
    { { "Off", 0 }, { "Low", 0.3 }, { "Medium", 0.65 }, { "High", 1 } }
};

int CursorStyleControls::nearestStep(double smoothing)
{
    // Starts from the first step and moves on only for a strictly smaller distance. 0.5 is 0.2
    // away from Low and 0.15 from Medium, giving 2. Values beyond the ends land on the first or
    // last step, so the result is a valid index for any input.
    int best = 0;
    for (int i = 1; i < int(smoothSteps.size()); ++i)
        if (std::abs(smoothSteps[i].second - smoothing) < std::abs(smoothSteps[best].second - smoothing))
            best = i;
    return best;
}

double CursorStyleControls::snappedSize(double value)
{
    // Counts quarters, rounds and scales back: 1.6 gives 6.4, then 6, then 1.5. Quarters are exact
    // in binary, so stored sizes compare equal without a tolerance.
    return double(std::llround(value * 4)) * 0.25;
}

CursorStyleControls::CursorStyleControls(Binding<CursorStyle> style, QWidget* parent)
    : QWidget(parent)
    , style_(std::move(style))
{
    auto* column = cardColumn(this);

    auto* sizeRow = new QWidget(this);
    auto* row = new QHBoxLayout(sizeRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new PlainLabel(QStringLiteral("Size"), TextStyle::body, sizeRow));
    size_ = new DoubleSlider(CursorStyle::sizes, sizeRow);
    row->addWidget(size_, 1);
    sizeText_ = new PlainLabel(QString(), TextStyle::body, sizeRow);
    sizeText_->setColor(Theme::secondaryText());
    sizeText_->setFixedWidth(34);
    sizeText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(sizeText_);
    sizeRow->setToolTip(QStringLiteral("How big the pointer is drawn, compared with its real size"));
    column->addWidget(sizeRow);

    QStringList smoothLabels;
    // Button order follows smoothSteps, because the chosen index is used to look up the value
    // there.
    for (const auto& step : smoothSteps)
        smoothLabels << QString::fromUtf8(step.first);
    smoothing_ = new SegmentButtons(smoothLabels, 0, this);
    column->addWidget(labelledBlock(QStringLiteral("Smooth movement"), smoothing_,
                                    QStringLiteral("Turns shaky mouse movement into a smooth glide"), this));

    QStringList clickLabels;
    for (auto effect : CursorStyle::clickEffects)
        clickLabels << CursorStyle::label(effect);
    click_ = new SegmentButtons(clickLabels, 0, this);
    column->addWidget(labelledBlock(QStringLiteral("Click effect"), click_, QString(), this));

    auto addSwitch = [&](const QString& title, const QString& help) {
        auto* line = new QWidget(this);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new PlainLabel(title, TextStyle::body, line));
        h->addStretch(1);
        auto* s = new Switch(line);
        h->addWidget(s);
        line->setToolTip(help);
        column->addWidget(line);
        return s;
    };
    clickSound_ = addSwitch(QStringLiteral("Click sound"), QStringLiteral("A soft click at every click, in the preview and the export"));
    hide_ = addSwitch(QStringLiteral("Hide when still"), QStringLiteral("Fades the pointer out after it hasn't moved for 2 seconds"));

    // The snapped size is stored and the refresh inside write then puts the slider on it, so the
    // handle moves in quarter steps during a drag.
    connect(size_, &DoubleSlider::moved, this, [this](double v) {
        write([v](CursorStyle& s) { s.size = snappedSize(v); });
    });
    connect(smoothing_, &SegmentButtons::chosen, this, [this](int i) {
        write([i](CursorStyle& s) { s.smoothing = smoothSteps[std::size_t(i)].second; });
    });
    connect(click_, &SegmentButtons::chosen, this, [this](int i) {
        write([i](CursorStyle& s) { s.click = CursorStyle::clickEffects[std::size_t(i)]; });
    });
    // toggled also fires when code changes the switch, not just on a click, which is why refresh
    // has to block it.
    connect(clickSound_, &QAbstractButton::toggled, this, [this](bool on) {
        write([on](CursorStyle& s) { s.clickSound = on; });
    });
    connect(hide_, &QAbstractButton::toggled, this, [this](bool on) {
        write([on](CursorStyle& s) { s.hideWhenIdle = on; });
    });
    refresh();
}

void CursorStyleControls::write(const std::function<void(CursorStyle&)>& change)
{
    // The style is read afresh for each change, so the fields this change doesn't touch keep the
    // values the host holds now.
    CursorStyle s = style_.read();
    change(s);
    style_.write(s);
    refresh();
}

void CursorStyleControls::refresh()
{
    const CursorStyle s = style_.read();
    // The blockers must live to the end of the function. Without them setChecked would emit
    // toggled and write the style back from within its own refresh.
    const QSignalBlocker b1(size_), b2(smoothing_), b3(click_), b4(clickSound_), b5(hide_);
    size_->setDoubleValue(s.size);
    sizeText_->setText(LookFormat::size(s.size));
    // Only the display goes to the nearest step. A stored smoothing of 0.5 shows as Medium and
    // remains 0.5 until a button is chosen.
    smoothing_->setSelected(nearestStep(s.smoothing));
    for (std::size_t i = 0; i < CursorStyle::clickEffects.size(); ++i)
        if (CursorStyle::clickEffects[i] == s.click)
            click_->setSelected(int(i));
    clickSound_->setChecked(s.clickSound);
    hide_->setChecked(s.hideWhenIdle);
}

QString CursorStyleControls::sizeText() const { return sizeText_->text(); }

// ---- MotionPicker ----

const QString MotionPicker::gifNoteText = QStringLiteral("GIFs export without motion blur (crisper frames, smaller files).");

MotionPicker::MotionPicker(Binding<LookStyle> look, QWidget* parent)
    : QWidget(parent)
    , look_(std::move(look))
{
    auto* column = cardColumn(this);
    // These lists must follow the enumerators' numeric order from 0: the handlers below turn an
    // index into a value through them, while refresh selects a button by casting the value to int.
    const std::array speeds{ ZoomSpeed::slow, ZoomSpeed::medium, ZoomSpeed::fast };
    const std::array blurs{ MotionBlur::off, MotionBlur::low, MotionBlur::medium, MotionBlur::high };
    auto capitalised = [](const QString& raw) { return raw.left(1).toUpper() + raw.mid(1); };
    QStringList speedLabels, blurLabels;
    for (auto s : speeds)
        speedLabels << capitalised(rawValue(s));
    for (auto b : blurs)
        blurLabels << capitalised(rawValue(b));

    zoom_ = new SegmentButtons(speedLabels, 1, this);
    column->addWidget(labelledBlock(QStringLiteral("Zoom speed"), zoom_,
                                    QStringLiteral("How quickly zooms and pans glide in and out"), this));
    blur_ = new SegmentButtons(blurLabels, 2, this);
    blurBlock_ = labelledBlock(QStringLiteral("Motion blur"), blur_,
                               QStringLiteral("Blurs fast zooms, pans and mouse moves like a camera does; still moments stay sharp"),
                               this);
    column->addWidget(blurBlock_);
    note_ = new PlainLabel(gifNoteText, TextStyle::caption, this);
    note_->setColor(Theme::secondaryText());
    note_->setWordWrap(true);
    column->addWidget(note_);

    // The list is captured by value because the local array is gone once the constructor returns.
    connect(zoom_, &SegmentButtons::chosen, this, [this, speeds](int i) {
        LookStyle l = look_.read();
        l.zoomSpeed = speeds[std::size_t(i)];
        look_.write(l);
        refresh();
    });
    connect(blur_, &SegmentButtons::chosen, this, [this, blurs](int i) {
        LookStyle l = look_.read();
        l.motionBlur = blurs[std::size_t(i)];
        look_.write(l);
        refresh();
    });
    refresh();
}

void MotionPicker::setFlags(std::function<bool()> showBlur, std::function<bool()> gifNote)
{
    // Both functions must be callable, since an empty std::function throws when refresh calls it.
    showBlur_ = std::move(showBlur);
    gifNote_ = std::move(gifNote);
    refresh();
}

void MotionPicker::refresh()
{
    const LookStyle l = look_.read();
    const QSignalBlocker b1(zoom_), b2(blur_);
    zoom_->setSelected(int(l.zoomSpeed));
    blur_->setSelected(int(l.motionBlur));
    const bool blur = showBlur_();
    blurBlock_->setVisible(blur);
    // The note needs all three: blur offered, the host's GIF flag set, and a blur other than off.
    // With blur not offered, the GIF flag isn't even asked for.
    note_->setVisible(blur && gifNote_() && l.motionBlur != MotionBlur::off);
}

} // namespace kestrine
