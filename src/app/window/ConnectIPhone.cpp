/*
 * Draws the button that starts the wait for an iPhone, and builds the help and the system check
 * that go with it. A click only calls the model; the model's signals then refresh the button's
 * texts and open or close the popover, so the button reads the wait afresh instead of keeping its
 * own copy. The help is built anew for each presentation and runs a one-second timer that compares
 * the start of the wait with the clock to show or hide the system check. Wrapped lines get widths
 * derived from one inner width.
 */
#include "app/window/ConnectIPhone.h"

#include "app/recorder/RecorderModel.h"
#include "app/kit/Kit.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrine {

namespace {

// A bordered button that holds a row of views, with a dashed border over it.
class DashedButton : public QAbstractButton {
public:
    explicit DashedButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
    // Follows the row of views once a layout is installed; 120 by 30 stands in only while there is
    // none.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(120, 30); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a point in on each side puts the middle of the 1-point border on half coordinates,
        // so its full width stays inside the widget and, at a scale of 1, its straight edges are
        // not smeared over two pixels.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? QColor::fromRgbF(1, 1, 1, 0.18f) : QColor::fromRgbF(1, 1, 1, 0.1f));
        p.drawRoundedRect(r, 6, 6);
        QColor dash = Theme::secondaryText();
        // Scales the alpha the theme's colour already has instead of replacing it: 0.5 becomes
        // 0.3.
        dash.setAlphaF(dash.alphaF() * 0.6f);
        QPen pen(dash, 1);
        // Dash lengths count in pen widths, so with a pen of 1 this is 4 points drawn and 3 left
        // open.
        pen.setDashPattern({ 4, 3 });
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 6, 6);
    }
};

// The help is 360 points wide with 18 of padding: the widths its wrapped lines get, fixed so that
// each label's height is measured at the width it is shown at.
constexpr int helpInner = 360 - 2 * 18;

// A wrapped line whose parts written **…** show in bold (the texts are our own); the rest shows
// literally.
QLabel* richLine(const QString& text, TextStyle style, const QColor& color, QWidget* parent, int width)
{
    // Escaping comes before the markers are replaced. It leaves asterisks alone and turns the & of
    // "AirPlay & Continuity" into an entity; done afterwards it would escape the <b> tags too and
    // show them as text.
    QString html = text.toHtmlEscaped();
    bool open = false;
    // Each pass replaces the first marker left, alternating between opening and closing, and so
    // ends when none remain: "tap **Resume**." becomes "tap <b>Resume</b>.". Markers have to come
    // in pairs, or the bold runs on to the end of the line.
    while (html.contains(QStringLiteral("**"))) {
        html.replace(html.indexOf(QStringLiteral("**")), 2, open ? QStringLiteral("</b>") : QStringLiteral("<b>"));
        open = !open;
    }
    // The font before the text, so the text is laid out and measured in it.
    auto* label = new QLabel(parent);
    label->setFont(TextStyles::font(style));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(html);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setFixedWidth(width);
    // The height the wrapped text needs at this fixed width becomes the minimum, so a layout
    // cannot squeeze the label and cut off its last lines. It has to follow the font, the text and
    // the width, which all enter the measurement.
    label->setMinimumHeight(label->heightForWidth(width));
    return label;
}

// A numbered step: the number on an accent circle, then the text.
QWidget* step(int n, const QString& text, QWidget* parent)
{
    // The circle takes 18 points and the gap 8, which leaves 324 - 26 = 298 for the text. A change
    // to the circle's size or the spacing has to be made in the text's width as well, or the row
    // no longer fits the inner width.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* number = new QLabel(QString::number(n), row);
    number->setFixedSize(18, 18);
    number->setAlignment(Qt::AlignCenter);
    number->setFont(TextStyles::font(TextStyle::caption, QFont::Bold));
    const QColor fill = Theme::accent();
    // The radius of 9 is half the label's 18-point side, which makes the square a circle. Alpha 51
    // of 255 is 20 %, so the accent only tints the background behind the white number.
    number->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(%1,%2,%3,51); border-radius: 9px; }")
                              .arg(fill.red())
                              .arg(fill.green())
                              .arg(fill.blue()));
    // Aligned to the top so that the number stays beside the first line when the text wraps to
    // several.
    layout->addWidget(number, 0, Qt::AlignTop);
    layout->addWidget(richLine(text, TextStyle::body, Qt::white, row, helpInner - 18 - 8), 1);
    return row;
}

} // namespace

// ---- ConnectIPhoneButton ----

ConnectIPhoneButton::ConnectIPhoneButton(RecorderModel& model, bool compact, QWidget* parent)
    : QWidget(parent), model_(model), compact_(compact)
{
    // Both forms end with button_ set, and everything after the branch relies on that. The compact
    // form leaves icon_, status_ and spinner_ null, so code that touches them must rule out
    // compact_ first, as refresh() does.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (compact) {
        button_ = new TextButton(Theme::accent(), this);
        button_->setToolTip(QStringLiteral("Show how to use your iPhone as the camera"));
    } else {
        auto* full = new DashedButton(this);
        auto* row = new QHBoxLayout(full);
        row->setContentsMargins(8, 2, 8, 2);
        row->setSpacing(6);
        icon_ = new SymbolView(QStringLiteral("iphone.slash"), 16, Qt::white, full);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = new PlainLabel(QString(), TextStyle::body, full);
        // refresh() finds this label by its object name, since no member points to it. Changing
        // the name here alone would make that lookup return null, which is then dereferenced.
        title->setObjectName(QStringLiteral("title"));
        status_ = new PlainLabel(QString(), TextStyle::caption2, full);
        status_->setColor(Theme::secondaryText());
        texts->addWidget(title);
        texts->addWidget(status_);
        spinner_ = new Spinner(12, full);
        row->addWidget(icon_);
        row->addLayout(texts);
        row->addWidget(spinner_);
        full->setMaximumWidth(220);
        full->setToolTip(QStringLiteral("Show how to reconnect your iPhone"));
        button_ = full;
    }
    layout->addWidget(button_);
    // The popover is not opened here: it follows the model's help flag through
    // showConnectHelpChanged below, so a change of the flag from elsewhere has the same effect as
    // one that comes from a click.
    connect(button_, &QAbstractButton::clicked, this, [this] { model_.startConnectingIPhone(); });
    for (auto signal : { &RecorderModel::reconnectWishChanged, &RecorderModel::camerasChanged })
        connect(&model_, signal, this, &ConnectIPhoneButton::refresh);
    // Only a button that is on screen presents the help, so a hidden one bound to the same model
    // does not open a second popover. Closing needs a popover that exists and is showing; it is
    // created only at the first presentation.
    connect(&model_, &RecorderModel::showConnectHelpChanged, this, [this] {
        if (model_.showConnectHelp() && isVisible())
            presentHelp();
        else if (!model_.showConnectHelp() && popover_ && popover_->isVisible())
            popover_->hide();
    });
    // The labels were created with empty texts, and this fills them for the state the model is
    // already in.
    refresh();
}

// A pending wish for a camera of another kind does not count, and neither does the absence of a
// wish.
bool ConnectIPhoneButton::waiting() const
{
    const auto& wish = model_.reconnectWish();
    return wish && wish->kind == CameraKind::iPhone;
}

bool ConnectIPhoneButton::paused() const { return model_.pausedIPhone().has_value(); }

// Compact has one text for everything, so waiting wins over paused there. The full form leaves
// waiting to its status line and spinner, and its title tells only paused from not paused.
QString ConnectIPhoneButton::title() const
{
    if (compact_) {
        if (waiting())
            return QStringLiteral("Waiting for iPhone…");
        if (paused())
            return QStringLiteral("iPhone paused…");
        return QStringLiteral("Connect iPhone…");
    }
    return paused() ? QStringLiteral("iPhone paused") : QStringLiteral("Connect iPhone");
}

// Waiting is tested before paused. With both true, the full form reads "iPhone paused" over
// "Waiting for iPhone…", with the pause symbol and the spinner showing.
QString ConnectIPhoneButton::status() const
{
    if (compact_)
        return {};
    if (waiting())
        return QStringLiteral("Waiting for iPhone…");
    if (paused())
        return QStringLiteral("Tap Resume on the phone");
    return QStringLiteral("Not connected");
}

QString ConnectIPhoneButton::symbol() const
{
    return paused() ? QStringLiteral("pause.circle") : QStringLiteral("iphone.slash");
}

// Recomputes everything shown from the model, so it can run after a change of either kind and any
// number of times.
void ConnectIPhoneButton::refresh()
{
    if (compact_) {
        button_->setText(title());
        // The compact texts differ in length; this tells the surrounding layout to ask for the
        // button's size again.
        button_->updateGeometry();
        return;
    }
    button_->findChild<PlainLabel*>(QStringLiteral("title"))->setText(title());
    status_->setText(status());
    icon_->setSymbol(symbol());
    spinner_->setVisible(waiting());
}

// The popover is created once and its closed signal connected once; only the content is new each
// time. The handler tests the flag first, so a close that follows from the model clearing the flag
// does not write it again.
void ConnectIPhoneButton::presentHelp()
{
    if (!popover_) {
        popover_ = new Popover(this);
        // Closing it by clicking elsewhere ends the help, not the wait.
        connect(popover_, &Popover::closed, this, [this] {
            if (model_.showConnectHelp())
                model_.setShowConnectHelp(false);
        });
    }
    // Whether the iPhone is paused is read at this moment and handed over as a plain value: help
    // that is already open keeps its title and steps if the phone's state changes.
    popover_->present(new ConnectIPhoneHelp(model_, paused()), button_);
}

// ---- ConnectIPhoneHelp ----

ConnectIPhoneHelp::ConnectIPhoneHelp(RecorderModel& model, bool paused, QWidget* parent, std::function<QDateTime()> now)
    : QWidget(parent)
    , model_(model)
    , paused_(paused)
    , now_(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
    , timer_(new QTimer(this))
{
    // An empty `now` was replaced by the wall clock in the initialisers, so tick() can call now_
    // without testing it.
    auto* column = new QVBoxLayout(this);
    // The size follows the content, wrapped lines measured at their widths.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new SymbolView(QStringLiteral("iphone"), 15, Qt::white, this));
    title_ = new PlainLabel(paused ? QStringLiteral("Your iPhone camera is paused") : QStringLiteral("Connect your iPhone"),
                            TextStyle::headline, this);
    // The symbol's 15 points and the gap of 6 come off the inner width: 324 - 21 = 303.
    title_->setFixedWidth(helpInner - 15 - 6);
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);

    if (paused)
        steps_ = { QStringLiteral("On the iPhone screen, tap **Resume**."),
                   QStringLiteral("If it says Disconnect instead, tap **Disconnect**, then **Reconnect**.") };
    else
        steps_ = { QStringLiteral("If the iPhone shows a **Reconnect** button, tap it."),
                   QStringLiteral("Otherwise **lock** the iPhone and put it near the computer, still, on a stand (landscape works best)."),
                   QStringLiteral("Wait 5–10 seconds. If nothing happens, click **Search again**.") };
    auto* stepColumn = new QVBoxLayout;
    stepColumn->setSpacing(8);
    for (int i = 0; i < steps_.size(); ++i)
        stepColumn->addWidget(step(i + 1, steps_[i], this));
    column->addLayout(stepColumn);

    // "Still not showing up?", collapsed at first.
    auto* disclosure = new QToolButton(this);
    disclosure->setText(QStringLiteral("Still not showing up?"));
    disclosure->setCheckable(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setAutoRaise(true);
    disclosure->setFont(TextStyles::font(TextStyle::body));
    auto* more = new QWidget(this);
    auto* moreColumn = new QVBoxLayout(more);
    moreColumn->setContentsMargins(0, 4, 0, 0);
    moreColumn->setSpacing(6);
    for (const QString& line : { QStringLiteral("• Same Apple ID on the iPhone and the computer"),
                                 QStringLiteral("• Wi-Fi and Bluetooth on for both"),
                                 QStringLiteral("• iPhone: Settings → General → AirPlay & Continuity → **Continuity Camera** on"),
                                 QStringLiteral("• Unlock the iPhone, lock it again, then wait a few seconds"),
                                 QStringLiteral("• Or plug the iPhone into the computer with a cable") })
        moreColumn->addWidget(richLine(line, TextStyle::callout, Theme::secondaryText(), more, helpInner));
    // Hidden explicitly, so showing the help does not show it as well, and the column reserves no
    // room for it until the disclosure opens.
    more->hide();
    // The arrow and the visibility both follow the checked state. Inside a popover the surrounding
    // window has to be fitted to the new height too; when the help is itself the window, the
    // column's fixed-size constraint does that.
    connect(disclosure, &QToolButton::toggled, this, [disclosure, more, this](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        more->setVisible(open);
        if (window() != this)
            window()->adjustSize();
    });
    column->addWidget(disclosure, 0, Qt::AlignLeft);
    column->addWidget(more);

    // Built once and then only shown or hidden by tick(), which takes its visibility as the record
    // of the current state.
    systemCheck_ = new SystemCheck(model, this);
    systemCheck_->hide();
    column->addWidget(systemCheck_);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, Theme::hairline());
    divider->setPalette(dp);
    column->addWidget(divider);

    auto* waitingRow = new QHBoxLayout;
    waitingRow->setSpacing(6);
    waitingRow->addWidget(new Spinner(12, this));
    auto* waitingText = richLine(QStringLiteral("Waiting… Kestrine switches to the iPhone as soon as it appears."),
                                 TextStyle::caption, Theme::secondaryText(), this, helpInner - 12 - 6);
    waitingRow->addWidget(waitingText, 1);
    column->addLayout(waitingRow);

    auto* buttons = new QHBoxLayout;
    searchAgain_ = new FilledButton(QStringLiteral("Search again"), FilledButton::Look::bordered, this);
    stopWaiting_ = new FilledButton(QStringLiteral("Stop waiting"), FilledButton::Look::bordered, this);
    buttons->addWidget(searchAgain_);
    buttons->addStretch();
    buttons->addWidget(stopWaiting_);
    column->addLayout(buttons);
    connect(searchAgain_, &QAbstractButton::clicked, this, [this] { model_.searchAgainForCameras(); });
    connect(stopWaiting_, &QAbstractButton::clicked, this, [this] { model_.cancelConnecting(); });

    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &ConnectIPhoneHelp::tick);
    timer_->start();
    // Evaluated at once as well: help opened again 40 s into a wait shows the check immediately,
    // not after the timer's first second.
    tick();
}

QString ConnectIPhoneHelp::title() const { return title_->text(); }

// The texts as written, with their ** markers still in them.
QStringList ConnectIPhoneHelp::steps() const { return steps_; }

// Asks for the explicit hidden flag, not isVisible(), which would be false whenever the help
// itself is not on screen and would make tick() misread the state.
bool ConnectIPhoneHelp::systemCheckShown() const { return !systemCheck_->isHidden(); }

// Without a start of waiting the check is hidden, so it also goes away when a wait ends while the
// help is open. A start at 12:00:00 and a tick at 12:00:15.300 give 15300 ms, and the check shows.
void ConnectIPhoneHelp::tick()
{
    const auto& since = model_.waitingSince();
    // More than 15 s: exactly 15 s is not yet.
    const bool show = since && since->msecsTo(now_()) > 15000;
    // Leaves when nothing changes, so the window is resized only when the check appears or
    // disappears, not every second.
    if (show == systemCheckShown())
        return;
    systemCheck_->setVisible(show);
    if (window() != this)
        window()->adjustSize();
}

// ---- SystemCheck ----

SystemCheck::SystemCheck(RecorderModel&, QWidget* parent) : QWidget(parent)
{
    // The check has margins of 10 on both sides, so its lines are 324 - 20 = 304 wide and showing
    // it does not widen the help.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, Theme::orange(), this));
    // The symbol's 13 points and the gap of 6 come off as well, leaving 285.
    auto* title = richLine(QStringLiteral("**The system can't see your iPhone right now**"), TextStyle::callout,
                           Theme::orange(), this, helpInner - 2 * 10 - 13 - 6);
    head->addWidget(title, 1);
    column->addLayout(head);
    column->addWidget(richLine(QStringLiteral("No app can use it until the system reconnects. Try these in order:"),
                               TextStyle::caption, Theme::secondaryText(), this, helpInner - 2 * 10));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    for (const QString& line :
         { QStringLiteral("1. On the iPhone: close the **Camera** app (and any app using the camera or mic), then **lock** the phone."),
           QStringLiteral("2. Computer: turn on **Allow Handoff** (General → AirDrop & Handoff)."),
           QStringLiteral("3. Computer: turn **Bluetooth** off and on again."),
           QStringLiteral("4. iPhone: Settings → General → AirPlay & Continuity → turn **Continuity Camera** off and on."),
           QStringLiteral("5. Most reliable: connect the iPhone to the computer with a **USB cable**.") })
        lines->addWidget(richLine(line, TextStyle::callout, Qt::white, this, helpInner - 2 * 10));
    column->addLayout(lines);
    auto* buttons = new QHBoxLayout;
    auto* handoff = new FilledButton(QStringLiteral("Open Handoff Settings"), FilledButton::Look::bordered, this);
    auto* bluetooth = new FilledButton(QStringLiteral("Open Bluetooth Settings"), FilledButton::Look::bordered, this);
    handoff->setTextStyle(TextStyle::caption, QFont::Normal);
    bluetooth->setTextStyle(TextStyle::caption, QFont::Normal);
    // The desktop's settings panels; what becomes of the request is not checked.
    connect(handoff, &QAbstractButton::clicked, this,
            [] { QProcess::startDetached(QStringLiteral("gnome-control-center"), { QStringLiteral("sharing") }); });
    // Started detached, so the settings program does not depend on this process and the interface
    // does not wait for it.
    connect(bluetooth, &QAbstractButton::clicked, this,
            [] { QProcess::startDetached(QStringLiteral("gnome-control-center"), { QStringLiteral("bluetooth") }); });
    buttons->addWidget(handoff);
    buttons->addWidget(bluetooth);
    buttons->addStretch();
    column->addLayout(buttons);
}

// A rounded background in orange at 8 % opacity; the child labels and buttons are painted over it
// afterwards.
void SystemCheck::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::orange();
    fill.setAlphaF(0.08f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace kestrine
