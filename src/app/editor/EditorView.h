#pragma once
// The content of one editor window: the player (or a still in its place, for pictures of the
// window) with the inspector column beside it, the toolbar's place, the line that shows a load
// or save error, and the timeline; the window's key equivalents as window actions. It holds
// the model by shared pointer and lets go of it when it goes (a running export keeps the model
// alive); closing pauses the player at once.
#include "app/editor/EditorModel.h"

#include <QAction>
#include <QImage>
#include <QWidget>

#include <memory>

class QScrollArea;

namespace kestrine {

class CommandMenu;
class EditorKeys;
class EditorTimeline;
class EditorToolbar;
class ExportPanel;
class PlainLabel;
class PlayerView;

// The strip of the inspector's five tabs, bound to the model's tab.
class InspectorTabs : public QWidget {
    Q_OBJECT
public:
    explicit InspectorTabs(EditorModel& model, QWidget* parent = nullptr);
    QRectF tabRect(InspectorTab tab) const;
    static QString label(InspectorTab tab);
    static QString symbolName(InspectorTab tab);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    EditorModel& model_;
};

class EditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int inspectorWidth = 300;

    explicit EditorView(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);
    // For pictures of the window: the still stands where the player would; no player view.
    EditorView(std::shared_ptr<EditorModel> demoModel, QImage demoFrame, QWidget* parent = nullptr);
    ~EditorView() override;

    EditorModel* model() const { return model_.get(); }
    // The file's name without its extension.
    QString title() const;
    // Pauses the player and lets go of the model; the widgets over it go first.
    void closeContent();

    PlayerView* playerView() const { return playerView_; }
    QWidget* playerRegion() const { return playerRegion_; }
    QWidget* inspector() const { return inspector_; }
    InspectorTabs* tabs() const { return tabs_; }
    QScrollArea* page() const { return page_; }
    ExportPanel* exportPanel() const { return exportPanel_; }
    EditorTimeline* timeline() const { return timeline_; }
    QWidget* toolbarSlot() const { return toolbarSlot_; }
    EditorToolbar* toolbar() const { return toolbar_; }
    // The command menu while it is open, else none.
    CommandMenu* commandMenu() const { return commandMenu_; }
    PlainLabel* errorLine() const { return errorLine_; }
    QAction* exportAction() const { return exportAction_; }
    // Shown over the timeline while the movie and its project open; none once opened.
    QWidget* openingSpinner() const { return openingSpinner_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshCommandMenu();
    void build(std::optional<QImage> demoFrame);
    void addShortcut(const QList<QKeySequence>& keys, std::function<void()> run, QAction** keep = nullptr);
    void refreshInspector();
    void refreshErrorLine();
    void refreshExportAction();
    void refreshOpened();
    void placeOpeningSpinner();
    void showPage();

    std::shared_ptr<EditorModel> model_;
    PlayerView* playerView_ = nullptr;
    QWidget* playerRegion_ = nullptr;
    QWidget* inspectorDivider_ = nullptr;
    QWidget* inspector_ = nullptr;
    InspectorTabs* tabs_ = nullptr;
    QScrollArea* page_ = nullptr;
    ExportPanel* exportPanel_ = nullptr;
    QWidget* toolbarSlot_ = nullptr;
    EditorToolbar* toolbar_ = nullptr;
    CommandMenu* commandMenu_ = nullptr;
    EditorKeys* keys_ = nullptr;
    PlainLabel* errorLine_ = nullptr;
    EditorTimeline* timeline_ = nullptr;
    QAction* exportAction_ = nullptr;
    QWidget* openingSpinner_ = nullptr;
};

} // namespace kestrine
