/*
 * Builds the control row and keeps it in step with the model in a loop. A click or slider move
 * calls a method of EditorModel, the model announces what changed, and one of five refresh
 * functions reads the state back into the widgets. Because the controls follow the model and not
 * their own clicks, a change made elsewhere, such as by a keyboard shortcut, shows here too. The
 * constructor makes the widgets first, then the connections, then runs each refresh once. The
 * model is held by reference and must outlive the toolbar.
 */
#include "app/editor/EditorToolbar.h"

#include "app/recorder/RecorderTypes.h"
#include "app/kit/Kit.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace kestrine {

namespace {

// The fixed height of 18 matches the icon side, so the line does not stretch over the full height
// of the row.
QWidget* shortDivider(QWidget* parent)
{
    QWidget* line = dividerLine(Qt::Vertical, parent);
    line->setFixedHeight(18);
    return line;
}

// Draws the symbol twice, in the normal and the disabled text colour, so a disabled button shows
// the palette's own colour and not one Qt derives from the normal picture. The colours are fixed
// in the pixmaps when the icon is made.
QIcon symbolIcon(const QString& name, double side)
{
    // The application-wide ratio is the highest among the screens, so the icon has enough pixels
    // on whichever one shows the window.
    const double dpr = qApp->devicePixelRatio();
    QIcon icon;
    icon.addPixmap(Symbols::pixmap(name, side, QApplication::palette().color(QPalette::WindowText), dpr), QIcon::Normal);
    icon.addPixmap(Symbols::pixmap(name, side, QApplication::palette().color(QPalette::Disabled, QPalette::WindowText), dpr),
                   QIcon::Disabled);
    return icon;
}

} // namespace

// Multiplies before dividing: 2 / 3 on its own would be an integer division and give 0. A scale of
// 3 becomes 2, while 1.2 would give 0.8 and is held at 1, where the lanes just fill the visible
// width.
double EditorToolbar::zoomedOut(double scale) { return std::max(std::min(scale * 2 / 3, maxScale), 1.0); }
// The inverse step of zoomedOut as long as neither limit cuts in: 2 becomes 3 and goes back to 2.
// From 30 the product is 45, held to 40, and the next step out then gives about 26.7, not 30.
double EditorToolbar::zoomedIn(double scale) { return std::max(std::min(scale * 1.5, maxScale), 1.0); }

EditorToolbar::EditorToolbar(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("EditorToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(10);

    play_ = iconButton(QStringLiteral("play.fill"), QStringLiteral("Play or pause (Space)"));
    // The icon's 18 plus 8 of room. Fixing the width keeps the time beside it from shifting when
    // play and pause swap.
    play_->setFixedWidth(18 + 8);
    row->addWidget(play_);
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("timeReadout"));
    time_->setTextFormat(Qt::PlainText);
    time_->setFont(TextStyles::font(TextStyle::callout));
    QPalette tp = time_->palette();
    tp.setColor(QPalette::WindowText, Theme::secondaryText());
    time_->setPalette(tp);
    row->addWidget(time_);
    row->addWidget(shortDivider(this));
    split_ = iconButton(QStringLiteral("square.split.2x1"), QStringLiteral("Split at the playhead (S)"));
    delete_ = iconButton(QStringLiteral("trash"), QStringLiteral("Delete the selection (Backspace)"));
    undo_ = iconButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo (Ctrl+Z)"));
    redo_ = iconButton(QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo (Ctrl+Shift+Z)"));
    for (QToolButton* b : {split_, delete_, undo_, redo_})
        row->addWidget(b);
    // Takes up the spare width, which pushes everything added after it to the right edge.
    row->addStretch(1);

    auto* zoom = new QHBoxLayout;
    zoom->setSpacing(4);
    zoomOut_ = iconButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom the timeline out (Ctrl+−)"));
    // Gets the same upper limit as the zoom buttons, so both ways of zooming cover the same range.
    zoomSlider_ = new LogSlider(maxScale, this);
    zoomSlider_->setObjectName(QStringLiteral("zoomSlider"));
    zoomSlider_->setFixedWidth(110);
    zoomSlider_->setToolTip(QStringLiteral("Timeline zoom (pinch on the timeline, Ctrl++ / Ctrl+−, Ctrl+0 fits)"));
    zoomIn_ = iconButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom the timeline in (Ctrl++)"));
    zoom->addWidget(zoomOut_);
    zoom->addWidget(zoomSlider_);
    zoom->addWidget(zoomIn_);
    row->addLayout(zoom);
    row->addWidget(shortDivider(this));

    commands_ = iconButton(QStringLiteral("command"), QStringLiteral("Every action, by typing (Ctrl+K)"));
    commands_->setText(QStringLiteral("Commands"));
    commands_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(commands_);
    // The help text depends on whether the panel is shown, so it starts empty and refreshPanel
    // fills it in.
    panel_ = iconButton(QStringLiteral("sidebar.right"), QString());
    row->addWidget(panel_);
    export_ = new FilledButton(QStringLiteral("Export"), FilledButton::Look::prominent, this);
    export_->setObjectName(QStringLiteral("toolbarExport"));
    export_->setSymbol(QStringLiteral("square.and.arrow.up"));
    row->addWidget(export_);

    // The lambdas below capture this plain pointer and do not keep the model alive.
    EditorModel* m = &model_;
    connect(play_, &QToolButton::clicked, this, [m] { m->togglePlay(); });
    connect(split_, &QToolButton::clicked, this, [m] { m->split(); });
    connect(delete_, &QToolButton::clicked, this, [m] { m->deleteSelected(); });
    connect(undo_, &QToolButton::clicked, this, [m] { m->undo(); });
    connect(redo_, &QToolButton::clicked, this, [m] { m->redo(); });
    connect(zoomOut_, &QToolButton::clicked, this, [m] { m->setTimelineScale(zoomedOut(m->timelineScale())); });
    connect(zoomIn_, &QToolButton::clicked, this, [m] { m->setTimelineScale(zoomedIn(m->timelineScale())); });
    connect(zoomSlider_, &LogSlider::scaleMoved, this, [m](double scale) { m->setTimelineScale(scale); });
    connect(commands_, &QToolButton::clicked, this, [m] { m->setCommandMenuOpen(true); });
    // Reads the model at the time of the click, so the switch stays right when the shortcut has
    // changed the panel in between.
    connect(panel_, &QToolButton::clicked, this, [m] { m->setShowInspector(!m->showInspector()); });
    connect(export_, &QAbstractButton::clicked, this, [m] { m->exportEdit(); });

    connect(m, &EditorModel::playStateChanged, this, [this] { refreshPlay(); });
    connect(m, &EditorModel::currentTimeChanged, this, [this] { refreshTime(); });
    // The length feeds two things: the readout's second half, and whether Export is enabled, which
    // is decided in refreshPanel.
    connect(m, &EditorModel::durationChanged, this, [this] { refreshTime(); refreshPanel(); });
    // These signals can all change what delete, undo and redo may do, so they share one refresh.
    // The braced list deduces a single pointer type, so a signal with a different parameter list
    // needs its own connect.
    for (auto signal : {&EditorModel::selectedCutIDChanged, &EditorModel::selectedSpeedIDChanged,
                        &EditorModel::selectedPartChanged, &EditorModel::selectedHiddenIDChanged,
                        &EditorModel::selectedBlurIDChanged, &EditorModel::selectedZoomIDChanged,
                        &EditorModel::canUndoChanged, &EditorModel::canRedoChanged, &EditorModel::cutsChanged,
                        &EditorModel::speedsChanged, &EditorModel::blursChanged, &EditorModel::zoomListChanged,
                        &EditorModel::hiddenCursorChanged})
        connect(m, signal, this, [this] { refreshEditing(); });
    connect(m, &EditorModel::timelineScaleChanged, this, [this] { refreshZoom(); });
    connect(m, &EditorModel::showInspectorChanged, this, [this] { refreshPanel(); });
    connect(m, &EditorModel::exportStateChanged, this, [this] { refreshPanel(); });
    // The signals report later changes only, so the state at the start is read here. This has to
    // follow the creation of all widgets, which the refresh functions use without checking for
    // null.
    refreshPlay();
    refreshTime();
    refreshEditing();
    refreshZoom();
    refreshPanel();
}

// Shared set-up of the tool buttons. The symbol also becomes the object name, and that name stays
// when setSymbol later swaps the icon: the play button is still named play.fill while it shows the
// pause symbol.
QToolButton* EditorToolbar::iconButton(const QString& symbol, const QString& help)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was, so a later Space does not press the button
    // again.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(18, 18));
    button->setFont(TextStyles::font(TextStyle::body));
    button->setToolTip(help);
    button->setObjectName(symbol);
    setSymbol(button, symbol);
    return button;
}

void EditorToolbar::setSymbol(QToolButton* button, const QString& symbol) { button->setIcon(symbolIcon(symbol, 18)); }

void EditorToolbar::refreshPlay()
{
    // A rate of 0 counts as paused, and any other rate shows the pause symbol.
    const QString symbol = model_.playerRate() == 0 ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
    // Skips drawing two pixmaps when nothing changed. playSymbol_ starts empty, so the first call
    // gets past this and records the symbol.
    if (symbol == playSymbol_)
        return;
    playSymbol_ = symbol;
    setSymbol(play_, symbol);
}

void EditorToolbar::refreshTime()
{
    const QString text = formatDuration(model_.currentTime()) + QStringLiteral(" / ") + formatDuration(model_.duration());
    // The time can move by less than the text shows; comparing first spares the label needless
    // updates.
    if (text != time_->text())
        time_->setText(text);
}

void EditorToolbar::refreshEditing()
{
    delete_->setEnabled(model_.hasSelection());
    undo_->setEnabled(model_.canUndo());
    redo_->setEnabled(model_.canRedo());
}

void EditorToolbar::refreshZoom()
{
    // At a scale of 1 the lanes already fit, and zoomedOut would return 1 again.
    zoomOut_->setEnabled(model_.timelineScale() > 1);
    zoomSlider_->setScale(model_.timelineScale());
}

void EditorToolbar::refreshPanel()
{
    const bool shown = model_.showInspector();
    panel_->setToolTip(shown ? QStringLiteral("Hide the panel for a bigger preview (Ctrl+Alt+I)")
                             : QStringLiteral("Show the panel (Ctrl+Alt+I)"));
    // The panel has its own export controls at its foot, so this button appears just while the
    // panel is hidden. Its enabled state is still kept up to date then, ready for when it shows.
    export_->setVisible(!shown);
    // Blocks a second export while one runs, and an export of a movie whose length is still 0.
    export_->setEnabled(!model_.exportState().isExporting() && model_.duration() != 0);
}

} // namespace kestrine
