#pragma once
// What the library's detail pages share: the walk through the grid's items (previous, next,
// back), a facts row, and the screenshot page that shows one screenshot large with its facts
// and actions.
#include "app/library/LibraryModel.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QPainter;
class QToolButton;
class QVBoxLayout;
class QPushButton;

namespace kestrine {

namespace platform::media {
class Player;
}
class FilledButton;
class PlayerView;
class PlainLabel;
class Spinner;

namespace LibraryWalk {
// The items the grid shows, in grid order.
std::vector<MediaItem> flat(const LibraryModel& library);
// The item `offset` places after `item` in `flat` (matched by URL, date and size); none at
// either end or when the grid does not show `item`.
std::optional<MediaItem> neighbour(const LibraryModel& library, const MediaItem& item, int offset);
} // namespace LibraryWalk

// One label-and-value row of a facts card; the value cut in the middle, selectable.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString& label, bool last, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainLabel* value_;
    bool last_;
};

// The frame both detail pages share: a top bar (back, the title, previous and next), a framed
// area on the left and an info panel on the right (kind, title, facts, actions). Esc goes back.
class DetailPage : public QWidget {
    Q_OBJECT
public:
    const MediaItem& item() const { return item_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    FilledButton* mainButton() const { return main_; }
    QWidget* area() const { return area_; }
    PlainLabel* titleLabel() const { return title_; }
    PlainLabel* kindLabel() const { return kind_; }
    InfoRow* row(const QString& label) const;
    QMenu* shareMenu();

    // Shows another item in this page (a step): the page and its state stay.
    void setItem(const MediaItem& item);
    void back();
    void step(int offset);

protected:
    struct Look {
        QString backLabel;
        QString noun; // "screenshot", "video": the step buttons' tooltips
        QStringList rows;
        QString mainText, mainSymbol;
    };
    DetailPage(LibraryModel& library, const MediaItem& item, const Look& look, QWidget* parent);
    // Rows, step buttons and title for the item now.
    virtual void refresh();
    // The item changed (also once at construction, called by the subclass).
    virtual void itemChanged() = 0;
    // Adds a bordered action under the share row (before "Move to Trash").
    FilledButton* addAction(const QString& text, const QString& symbol);
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    static void paintFrame(QWidget* area, const std::function<void(QPainter&, const QRectF&)>& content);

    LibraryModel& library_;

private:
    MediaItem item_;
    QToolButton* previous_;
    QToolButton* next_;
    PlainLabel* title_;
    PlainLabel* kind_;
    PlainLabel* heading_;
    QWidget* area_;
    FilledButton* main_;
    QVBoxLayout* actions_;
    std::vector<InfoRow*> rows_;
};

// A screenshot large, its facts and its actions; steps through the grid with Up and Down.
class ScreenshotPage final : public DetailPage {
    Q_OBJECT
public:
    ScreenshotPage(LibraryModel& library, const MediaItem& item, QWidget* parent = nullptr);
    ~ScreenshotPage() override;

    const QImage& image() const { return image_; }
    bool copied() const { return copied_; }
    // The picture generation: a full picture read for an older one is dropped.
    quint64 generation() const { return generation_; }
    // Applies a full picture read for generation `generation` (dropped when the page moved on).
    void applyPicture(quint64 generation, const QImage& picture);
    QWidget* pictureArea() const { return area(); }
    bool spinning() const;
    void copy();

protected:
    void refresh() override;
    void itemChanged() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:

    QImage image_;
    bool copied_ = false;
    quint64 generation_ = 0;
    Spinner* spinner_;
};

// One video of the library playing, its facts and its actions; one player for the page's life.
class PlayerPage final : public DetailPage {
    Q_OBJECT
public:
    PlayerPage(LibraryModel& library, const MediaItem& item, std::function<void(const QString&)> openEditor,
               QWidget* parent = nullptr);
    ~PlayerPage() override;
    platform::media::Player* player() const { return player_; }
    PlayerView* surface() const { return surface_; }
    void editVideo();

protected:
    void refresh() override;
    // Loads the item into the one player and plays it from its start.
    void itemChanged() override;

private:

    std::function<void(const QString&)> openEditor_;
    platform::media::Player* player_;
    PlayerView* surface_;
};

} // namespace kestrine
