#pragma once
// The content of the recorder's main window: the icon rail on the left (the sidebar) and one
// page beside it. It owns the window's library model, starts the recorder model and the library
// when first shown, shows the start-up splash, follows the model's requests (the Looks page, a
// changed list of recent takes) and hands the window to the model. Main thread only.
#include "app/kit/Kit.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace kestrine {

class LibraryModel;
class RecordPage;
class RecorderModel;
class SplashView;
struct MediaItem;

enum class AppPage { record, library, looks, shortcuts };

// One rail button: the symbol in a 44 × 40 area, a fill when selected or hovered, a badge, and
// a label beside the rail while hovered.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    void setTitle(const QString& title) { title_ = title; setAccessibleName(title); }
    void setSymbol(const QString& symbol) { symbol_ = symbol; update(); }
    void setBadge(std::optional<int> badge) { badge_ = badge; update(); }
    void setSelected(bool selected) { selected_ = selected; update(); }
    const QString& title() const { return title_; }
    const QString& symbol() const { return symbol_; }
    bool selected() const { return selected_; }
    bool hovering() const { return hovering_; }
    // "1" … "99", "99+" from 100 on; empty with no badge or below 1.
    static QString badgeText(std::optional<int> badge);
    QSize sizeHint() const override { return { 44, 40 }; }

signals:
    void hoverChanged(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString title_;
    QString symbol_;
    std::optional<int> badge_;
    bool selected_ = false;
    bool hovering_ = false;
};

class ContentView : public QWidget {
    Q_OBJECT
public:
    // The window content cannot be made smaller than this, in points.
    static constexpr int minimumWidth = 970;
    static constexpr int minimumHeight = 720;
    static constexpr int railWidth = 68;

    // `library`: the given one, or (none) a new one over the recordings and screenshots folders.
    // `openEditor` opens an editor window on a movie.
    ContentView(RecorderModel& model, LibraryModel* library, AppPage page,
                std::function<void(const QString&)> openEditor = {}, QWidget* parent = nullptr);
    ~ContentView() override;

    // What fills the page slot for the library, looks and shortcuts pages; until a page is
    // registered the slot shows an empty page with the row's title.
    using PageFactory = std::function<QWidget*(ContentView& content, RecorderModel& model)>;
    static void registerPage(AppPage page, PageFactory factory);

    AppPage page() const { return page_; }
    void setPage(AppPage page);
    LibraryModel& library() { return *library_; }
    // Opens an editor window on a movie (nothing when none was given).
    const std::function<void(const QString&)>& openEditor() const { return openEditor_; }
    bool showSplash() const { return splash_ != nullptr && splashShown_; }
    bool soundsOn() const;

    SidebarRow* row(AppPage page) const;
    SidebarRow* iPhoneRow() const { return iPhoneRow_; }
    SidebarRow* soundsRow() const { return soundsRow_; }
    SidebarRow* folderRow() const { return folderRow_; }
    QWidget* recordingIndicator() const { return indicator_; }
    QString indicatorText() const;
    QWidget* pageWidget() const { return pageWidget_; }
    RecordPage* recordPage() const;
    SplashView* splash() const { return splash_; }
    QWidget* hoverLabel() const { return hoverLabel_; }
    // The hover label's opacity, which fades in and out over 0.1 s.
    Tween* hoverFade() const { return hoverFade_; }
    // How many times the library was asked to reload because `recent` changed.
    int recentReloads() const { return recentReloads_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshRail();
    void buildPage();
    void hideSplash();
    void showHover(SidebarRow* row, bool hovering);

    RecorderModel& model_;
    LibraryModel* library_;
    bool ownsLibrary_;
    std::function<void(const QString&)> openEditor_;
    AppPage page_;
    QWidget* rail_;
    QWidget* pageSlot_;
    QWidget* pageWidget_ = nullptr;
    SidebarRow* recordRow_;
    SidebarRow* iPhoneRow_;
    SidebarRow* libraryRow_;
    SidebarRow* looksRow_;
    SidebarRow* shortcutsRow_;
    SidebarRow* soundsRow_;
    SidebarRow* folderRow_;
    QWidget* indicator_;
    PlainLabel* indicatorTime_;
    PlainLabel* hoverLabel_;
    Tween* hoverFade_;
    SplashView* splash_ = nullptr;
    bool splashShown_ = false;
    bool started_ = false;
    int recentReloads_ = 0;
};

} // namespace kestrine
