/*
 * Lays out the editor window around one shared EditorModel: the player beside the inspector, and
 * below them the toolbar, an error line and the timeline. Both constructors go through build,
 * which creates the widgets, registers the shortcuts, connects the model's signals to refresh
 * functions and then runs those that set the starting state. Shortcuts change the model, and the
 * view reacts to its signals like the other widgets do. The children hold references to the model,
 * so closeContent destroys them before it lets go of the shared pointer, and the destructor relies
 * on it.
 */
#include "app/editor/EditorView.h"

#include "app/editor/BlurPage.h"
#include "app/editor/CommandMenu.h"
#include "app/editor/EditPage.h"
#include "app/editor/SoundPage.h"
#include "app/editor/ZoomPage.h"
#include "app/editor/EditorKeys.h"
#include "app/editor/EditorTimeline.h"
#include "app/editor/EditorToolbar.h"
#include "app/editor/LookPage.h"
#include "app/editor/ExportPanel.h"
#include "app/kit/Kit.h"
#include "app/kit/PlayerView.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrine {

namespace {

// The still that stands in for the player in pictures of the window: fitted on black.
class DemoFrame : public QWidget {
public:
    DemoFrame(QImage picture, QWidget* parent)
        : QWidget(parent)
        , picture_(std::move(picture))
    {
        setObjectName(QStringLiteral("demoFrame"));
    }

protected:
    // Scales the picture, up or down, to the largest size that fits and centres it. A 1600 × 900
    // picture in a 480 × 300 widget is drawn 480 × 270, with 15 points of black above and below.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // A null picture leaves the plain black area; its size is empty and gives nothing to
        // scale.
        if (picture_.isNull())
            return;
        QSizeF size = picture_.size();
        size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()),
                    picture_);
    }

private:
    QImage picture_;
};

} // namespace

// ---- Tabs ----

InspectorTabs::InspectorTabs(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("InspectorTabs"));
    // The selected tab lives in the model, so a switch made by a shortcut repaints the row just as
    // a press does.
    connect(&model, &EditorModel::inspectorTabChanged, this, [this] { update(); });
}

QString InspectorTabs::label(InspectorTab tab)
{
    // There is no default case, so a compiler can warn when a new tab lacks its label. The empty
    // return covers values outside the enum.
    switch (tab) {
    case InspectorTab::edit: return QStringLiteral("Edit");
    case InspectorTab::zoom: return QStringLiteral("Zoom");
    case InspectorTab::blur: return QStringLiteral("Blur");
    case InspectorTab::look: return QStringLiteral("Look");
    case InspectorTab::sound: return QStringLiteral("Sound");
    }
    return {};
}

QString InspectorTabs::symbolName(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::edit: return QStringLiteral("scissors");
    case InspectorTab::zoom: return QStringLiteral("plus.magnifyingglass");
    case InspectorTab::blur: return QStringLiteral("eye.slash");
    case InspectorTab::look: return QStringLiteral("aspectratio");
    case InspectorTab::sound: return QStringLiteral("waveform");
    }
    return {};
}

// The heights add up to 62. tabRect takes 10 off at the top and bottom, which leaves 42 for a tab,
// and paintEvent uses 39 of that: 6 above the symbol, 16 for it, 3 between and 14 for the label.
QSize InspectorTabs::sizeHint() const { return {EditorView::inspectorWidth, 10 + 6 + 14 + 3 + 13 + 6 + 10}; }

// Five equal tabs with gaps of 4 between them and margins of 12 at the sides. In a row 320 wide,
// inner is 296 and w is (296 − 16) / 5 = 56, so the second tab starts at 12 + 60 = 72. The enum's
// integer values serve as positions and must run from 0 to 4. Painting and mouse presses both use
// this rectangle, so what is drawn is what can be hit.
QRectF InspectorTabs::tabRect(InspectorTab tab) const
{
    const double inner = width() - 24;
    const double w = (inner - 4 * 4) / 5;
    const int i = int(tab);
    return QRectF(12 + i * (w + 4), 10, w, height() - 20);
}

void InspectorTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (const InspectorTab tab : allInspectorTabs) {
        const QRectF r = tabRect(tab);
        const bool selected = model_.inspectorTab() == tab;
        if (selected) {
            QColor fill = Theme::accent();
            // Copies the accent colour and thins it to 14 percent, so the symbol and label in full
            // accent stay readable on it.
            fill.setAlphaF(0.14f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(r, 8, 8);
        }
        const QColor fg = selected ? Theme::accent() : Theme::secondaryText();
        Symbols::paint(p, QRectF(r.center().x() - 8, r.top() + 6, 16, 16), symbolName(tab), fg);
        p.setFont(TextStyles::font(TextStyle::caption, selected ? QFont::DemiBold : QFont::Normal));
        p.setPen(fg);
        p.drawText(QRectF(r.left(), r.top() + 6 + 16 + 3, r.width(), 14), Qt::AlignHCenter | Qt::AlignTop, label(tab));
    }
}

void InspectorTabs::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The rectangles do not overlap, so at most one tab matches and the loop needs no break. A
    // press in a gap or margin matches none, and a press on the current tab is ignored, so its
    // page is not made again.
    for (const InspectorTab tab : allInspectorTabs)
        if (tabRect(tab).contains(event->position()) && model_.inspectorTab() != tab)
            model_.setInspectorTab(tab);
}

// ---- The view ----

EditorView::EditorView(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    // No still given: build creates the real player.
    build(std::nullopt);
}

EditorView::EditorView(std::shared_ptr<EditorModel> demoModel, QImage demoFrame, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(demoModel))
{
    // The optional holds a value even when the image is null, so this constructor leads to the
    // still widget in every case, plain black for a null image.
    build(std::move(demoFrame));
}

// Without this call the member model_ would be released first and the child widgets later, by the
// base class destructor, leaving their references to the model dangling in between.
EditorView::~EditorView() { closeContent(); }

// Drops the last suffix only, so a.b.mp4 gives a.b. The title is empty once closeContent has
// released the model.
QString EditorView::title() const { return model_ ? QFileInfo(model_->url()).completeBaseName() : QString(); }

// Takes the view apart in a fixed order: stop playback, delete the widgets, withdraw the
// shortcuts, delete the key handler, disconnect, release the model. A second call, such as the
// destructor's after an explicit close, returns at once because model_ is already null.
void EditorView::closeContent()
{
    if (!model_)
        return;
    // Releasing the model need not destroy it, since others may share it, so playback is stopped
    // explicitly.
    if (auto* player = model_->player())
        player->pause();
    // The widgets read the model while they live: they go before it.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    // Removing an action turns off its shortcut but does not delete it; the actions stay children
    // of the view. Their lambdas hold a plain pointer to the model, so no key may reach them once
    // it is released.
    for (QAction* action : actions())
        removeAction(action);
    // The view itself can still be resized after closing. resizeEvent and placeOpeningSpinner
    // check commandMenu_ and openingSpinner_ for null, and the latter then returns before it
    // touches the deleted timeline.
    playerView_ = nullptr;
    toolbar_ = nullptr;
    commandMenu_ = nullptr;
    openingSpinner_ = nullptr;
    // The loop above takes widgets only, so the key handler is deleted separately, while the model
    // still exists.
    delete keys_;
    keys_ = nullptr;
    // A running export keeps the model: what it announces afterwards is no longer for this view.
    disconnect(model_.get(), nullptr, this, nullptr);
    model_.reset();
}

// Runs once per view, from the constructor, and needs a model that is not null. With demoFrame
// set, a still takes the player's place and playerView_ is not assigned; the rest of the window is
// the same.
void EditorView::build(std::optional<QImage> demoFrame)
{
    setObjectName(QStringLiteral("EditorView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::canvas());
    setPalette(pal);
    EditorModel& m = *model_;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* mainRow = new QHBoxLayout;
    mainRow->setSpacing(0);
    // playerRegion_ is whichever widget fills the player's place and serves the layout below;
    // playerView_ is set for the real player alone.
    if (demoFrame)
        playerRegion_ = new DemoFrame(*demoFrame, this);
    else
        playerRegion_ = playerView_ = new PlayerView(m.player(), this);
    playerRegion_->setMinimumSize(480, 300);
    playerRegion_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch of 1 gives the player all spare width, as the inspector beside it has a fixed
    // one.
    mainRow->addWidget(playerRegion_, 1);
    inspectorDivider_ = dividerLine(Qt::Vertical, this);
    mainRow->addWidget(inspectorDivider_);

    inspector_ = new QWidget(this);
    inspector_->setObjectName(QStringLiteral("inspector"));
    inspector_->setFixedWidth(inspectorWidth);
    auto* inspectorColumn = new QVBoxLayout(inspector_);
    inspectorColumn->setContentsMargins(0, 0, 0, 0);
    inspectorColumn->setSpacing(0);
    tabs_ = new InspectorTabs(m, inspector_);
    tabs_->setFixedHeight(tabs_->sizeHint().height());
    inspectorColumn->addWidget(tabs_);
    inspectorColumn->addWidget(dividerLine(Qt::Horizontal, inspector_));
    page_ = new QScrollArea(inspector_);
    page_->setObjectName(QStringLiteral("inspectorPage"));
    page_->setFrameShape(QFrame::NoFrame);
    // The page takes the width of the scroll area and scrolls vertically; the horizontal bar is
    // switched off below.
    page_->setWidgetResizable(true);
    page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page_->viewport()->setAutoFillBackground(false);
    inspectorColumn->addWidget(page_, 1);
    inspectorColumn->addWidget(dividerLine(Qt::Horizontal, inspector_));
    exportPanel_ = new ExportPanel(m, inspector_);
    inspectorColumn->addWidget(exportPanel_);
    mainRow->addWidget(inspector_);
    column->addLayout(mainRow, 1);

    column->addWidget(dividerLine(Qt::Horizontal, this));
    // A wrapper so that refreshOpened can disable the whole toolbar. Qt combines a parent's
    // enabled state with each child's own, so the toolbar may go on setting its buttons meanwhile,
    // and they come back as it last set them.
    toolbarSlot_ = new QWidget(this);
    toolbarSlot_->setObjectName(QStringLiteral("toolbarSlot"));
    // The layout belongs to the widget it is constructed with, so no pointer to it is kept.
    new QHBoxLayout(toolbarSlot_);
    toolbarSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    toolbar_ = new EditorToolbar(m, toolbarSlot_);
    toolbarSlot_->layout()->addWidget(toolbar_);
    column->addWidget(toolbarSlot_);
    errorLine_ = new PlainLabel(QString(), TextStyle::caption, this);
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    errorLine_->setColor(Theme::orange());
    errorLine_->setContentsMargins(12, 4, 12, 4);
    column->addWidget(errorLine_);
    column->addWidget(dividerLine(Qt::Horizontal, this));
    timeline_ = new EditorTimeline(m, this);
    // Keeps the timeline at the height of its size hint; extra height goes to the row with the
    // player.
    timeline_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(timeline_);

    // The window's key equivalents.
    EditorModel* mp = &m;
    // The shortcuts capture the model as a plain pointer, which is why closeContent withdraws them
    // before releasing it.
    addShortcut({QKeySequence(Qt::CTRL | Qt::Key_K)}, [mp] { mp->setCommandMenuOpen(!mp->commandMenuOpen()); });
    // Also opens the edit tab, whatever page was shown before.
    addShortcut({QKeySequence(Qt::CTRL | Qt::Key_J)}, [mp] {
        mp->addSpeed();
        mp->setInspectorTab(InspectorTab::edit);
    });
    addShortcut({QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z)}, [mp] { mp->addZoom(); });
    addShortcut({QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B)}, [mp] { mp->addBlur(); });
    addShortcut({QKeySequence(Qt::CTRL | Qt::Key_Z)}, [mp] { mp->undo(); });
    addShortcut({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, [mp] { mp->redo(); });
    // Three sequences for one command, because plus needs Shift on some keyboard layouts and
    // shares its key with the equals sign. The step and limits match EditorToolbar::zoomedIn, so
    // 30 goes to 40 and not 45; a change to one belongs in the other too.
    addShortcut({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)},
                [mp] { mp->setTimelineScale(std::max(std::min(mp->timelineScale() * 1.5, 40.0), 1.0)); });
    addShortcut({QKeySequence(Qt::CTRL | Qt::Key_Minus)},
                [mp] { mp->setTimelineScale(std::max(std::min(mp->timelineScale() * 2.0 / 3.0, 40.0), 1.0)); });
    addShortcut({QKeySequence(Qt::CTRL | Qt::Key_0)}, [mp] { mp->setTimelineScale(1); });
    addShortcut({QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I)}, [mp] { mp->setShowInspector(!mp->showInspector()); });
    // The action is kept in exportAction_ because its enabled state follows a rule of its own. It
    // has to exist before refreshOpened runs at the end of build.
    addShortcut({QKeySequence(Qt::CTRL | Qt::Key_E)}, [mp] { mp->exportEdit(); }, &exportAction_);

    keys_ = new EditorKeys(m, this);
    connect(&m, &EditorModel::commandMenuOpenChanged, this, [this] { refreshCommandMenu(); });
    connect(&m, &EditorModel::showInspectorChanged, this, [this] { refreshInspector(); });
    connect(&m, &EditorModel::inspectorTabChanged, this, [this] { showPage(); });
    connect(&m, &EditorModel::loadErrorChanged, this, [this] { refreshErrorLine(); });
    connect(&m, &EditorModel::saveErrorChanged, this, [this] { refreshErrorLine(); });
    connect(&m, &EditorModel::exportStateChanged, this, [this] { refreshExportAction(); });
    connect(&m, &EditorModel::durationChanged, this, [this] { refreshExportAction(); });
    connect(&m, &EditorModel::openedChanged, this, [this] { refreshOpened(); });
    // Reads the starting state, as the signals tell of later changes only. refreshOpened updates
    // the export action as well, so that needs no call of its own here.
    refreshInspector();
    showPage();
    refreshErrorLine();
    refreshOpened();
}

// The window context lets a key work whichever widget in the window has the focus. The action is a
// child of the view, and keep, when given, receives a pointer to it that the caller must not
// delete.
void EditorView::addShortcut(const QList<QKeySequence>& keys, std::function<void()> run, QAction** keep)
{
    auto* action = new QAction(this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    addAction(action);
    if (keep)
        *keep = action;
}

void EditorView::refreshCommandMenu()
{
    // Made afresh at each opening: an empty search, the first row highlighted.
    if (commandMenu_) {
        // Hidden at once but deleted later: the change may come from one of the menu's own
        // handlers, which must be able to return before the object goes. Clearing the pointer
        // keeps resizeEvent off the old menu.
        commandMenu_->hide();
        commandMenu_->deleteLater();
        commandMenu_ = nullptr;
    }
    if (!model_->commandMenuOpen())
        return;
    commandMenu_ = new CommandMenu(*model_, this);
    // The menu is in no layout, so it is sized here to cover the whole view and again in
    // resizeEvent. It also needs show, since a child added to a window already visible starts
    // hidden.
    commandMenu_->setGeometry(rect());
    commandMenu_->raise();
    commandMenu_->show();
}

void EditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOpeningSpinner();
    if (commandMenu_)
        commandMenu_->setGeometry(rect());
}

void EditorView::refreshInspector()
{
    // The line goes with the panel. Hidden widgets take no room in the layout, so the player grows
    // into the space.
    const bool shown = model_->showInspector();
    inspector_->setVisible(shown);
    inspectorDivider_->setVisible(shown);
}

void EditorView::showPage()
{
    // Made afresh each time its tab is shown.
    QWidget* shown = nullptr;
    // Each tab needs a case, because the new page is used right after the switch without a check
    // for null.
    switch (model_->inspectorTab()) {
    case InspectorTab::edit: shown = new EditPage(*model_); break;
    case InspectorTab::zoom: shown = new ZoomInspector(*model_); break;
    case InspectorTab::blur: shown = new BlurPage(*model_); break;
    case InspectorTab::look: shown = new LookPage(*model_); break;
    case InspectorTab::sound: shown = new SoundPage(*model_); break;
    }
    shown->setAutoFillBackground(false);
    // The scroll area takes ownership of the new page and deletes the one before it. Whatever a
    // page must remember from one visit to the next therefore has to live in the model.
    page_->setWidget(shown);
}

void EditorView::refreshErrorLine()
{
    // A load error takes precedence; a save error shows once there is no load error. With neither,
    // the line is hidden and takes no height.
    const auto& error = model_->loadError() ? model_->loadError() : model_->saveError();
    errorLine_->setText(error.value_or(QString()));
    errorLine_->setVisible(error.has_value());
}

void EditorView::refreshExportAction()
{
    // The same conditions as the toolbar's Export button, plus opened, which the button gets from
    // its disabled wrapper.
    exportAction_->setEnabled(model_->opened() && !model_->exportState().isExporting() && model_->duration() != 0);
}

// An edit made while a recording's project still opens would become the opened state and be
// lost to undo: until the model has opened, the toolbar, the inspector, the lanes and the keys
// are inert and a spinner says why.
void EditorView::refreshOpened()
{
    const bool opened = model_->opened();
    toolbarSlot_->setEnabled(opened);
    inspector_->setEnabled(opened);
    timeline_->setEnabled(opened);
    // Export is left out because being opened is not enough for it; refreshExportAction applies
    // its full rule just after.
    for (QAction* action : actions())
        if (action != exportAction_)
            action->setEnabled(opened);
    refreshExportAction();
    // Does nothing more when no spinner was made, as when the model was already opened at the time
    // of build.
    if (opened) {
        if (openingSpinner_) {
            timeline_->removeEventFilter(this);
            delete openingSpinner_;
            openingSpinner_ = nullptr;
        }
        return;
    }
    // Made once and reused if this runs again before the model has opened, so the event filter is
    // installed once too.
    if (!openingSpinner_) {
        openingSpinner_ = new Spinner(24, this);
        openingSpinner_->setObjectName(QStringLiteral("openingSpinner"));
        // The layout can move the timeline without a resize of the view, for instance when the
        // error line appears; the filter lets the spinner follow.
        timeline_->installEventFilter(this);
    }
    placeOpeningSpinner();
    openingSpinner_->show();
    openingSpinner_->raise();
}

void EditorView::placeOpeningSpinner()
{
    if (!openingSpinner_)
        return;
    // The timeline is a direct child of the view, so its geometry is already in the view's
    // coordinates. With the centre at (400, 600) and a hint of 24 × 24, the spinner's top left
    // corner lands at (388, 588).
    const QSize size = openingSpinner_->sizeHint();
    const QPoint centre = timeline_->geometry().center();
    openingSpinner_->setGeometry(QRect(centre - QPoint(size.width() / 2, size.height() / 2), size));
}

bool EditorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == timeline_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeOpeningSpinner();
    // The event is just observed and then passed to the base class, so the timeline still handles
    // its own move or resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrine
