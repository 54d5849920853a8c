#pragma once
// The cells of the library grid: a video card (16:9 thumbnail, length, "EXPORT" and shape
// badges) and a screenshot card (the picture letterboxed in 16:10), both a picture box over a
// title and a line of facts. A card is a painted widget the grid hands from item to item as
// rows scroll; it draws what the model holds for its item and asks for the rest when it gets
// one. The Trash confirmation every "Move to Trash" goes through lives here too.
#include "app/library/LibraryModel.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace kestrine {

// "9:16", "1:1", "4:5", "3:4" or "Portrait" for a video narrower than 1.2 : 1; none for a
// landscape one or an unknown size.
std::optional<QString> shapeLabel(const std::optional<LibraryModel::Details>& details);
// The video card's line of facts: the date (unless the title already holds it), the size on
// disk, the pixel size when known, joined by " · ".
QString videoSubtitle(const MediaItem& item, const std::optional<LibraryModel::Details>& details);
// The screenshot card's: the size on disk and the pixel size when known.
QString screenshotSubtitle(const MediaItem& item, const std::optional<LibraryModel::Details>& details);
// A file's date as the library shows it: "Mar 5, 2026 2:07 PM", with the seconds when asked.
QString createdText(const QDateTime& date, bool seconds);
// A title on one line: its line breaks shown as blanks.
QString oneLine(const QString& text);

// Asks whether to move the item to the Trash and does so when confirmed; a failure shows the
// system's reason. Returns true when the move was asked for.
bool confirmTrash(QWidget* parent, const MediaItem& item, LibraryModel& library);
// Asks as confirmTrash does, from the event loop once the caller has returned, so that a page
// the move (or a reload meanwhile) closes is never under the dialog on the stack.
void askToTrash(QWidget* parent, const MediaItem& item, LibraryModel& library);
// Shows a failed move to the Trash: "Couldn't move “<title>” to the Trash." with the reason.
void showTrashFailure(QWidget* parent, const MediaItem& item, const QString& reason);

class LibraryCard : public QWidget {
    Q_OBJECT
public:
    enum class Kind { video, screenshot };
    static constexpr int spacing = 9;
    static constexpr double radius = 10;

    LibraryCard(Kind kind, LibraryModel& library, QWidget* parent = nullptr);
    ~LibraryCard() override;

    Kind kind() const { return kind_; }
    // Shows `item` (asking the model for its facts) or nothing; the old item's pending request
    // is withdrawn.
    void setItem(const std::optional<MediaItem>& item);
    const std::optional<MediaItem>& item() const { return item_; }
    // What a click does: the page opens the item.
    void setOpen(std::function<void()> open) { open_ = std::move(open); }
    // Opens an editor window on a movie (the video card's "Edit…").
    void setOpenEditor(std::function<void(const QString&)> openEditor) { openEditor_ = std::move(openEditor); }

    bool hovering() const { return hovering_; }
    // Hovers when the pointer is over the card now: a scroll moves cards under a still pointer,
    // which tells them nothing.
    void followPointer();
    // 0 … 1: how far the hover look has faded in.
    double hoverAmount() const { return hoverAmount_; }
    // The picture box's aspect ratio: 16:9 for videos, 16:10 for screenshots.
    double aspect() const { return kind_ == Kind::video ? 16.0 / 9.0 : 1.6; }
    // The card's height at `width`: the box, the gap and the two caption lines.
    static int heightFor(Kind kind, int width);
    QRectF pictureRect() const;

    QString title() const;
    QString subtitle() const;
    std::optional<QString> shape() const;
    // What the box shows now.
    enum class Face { spinner, placeholder, picture };
    Face face() const;

    // The context menu, built fresh (tests trigger its actions).
    QMenu* makeMenu();

signals:
    void trashFailed(const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHovering(bool on);
    void paintPicture(QPainter& painter, const QRectF& box, const QImage& picture, qreal scale);
    // The picture box with the thumbnail drawn in it (backdrop, fit or fill, rounded corners,
    // the resting outline), at `scale` device pixels a point: made once per thumbnail, size and
    // scale, so a paint, a scroll's above all, only copies it.
    const QImage& composedBox(const QImage& picture, qreal scale);
    // The picture box's outline, `hover` of the way from the resting hairline to the accent.
    void paintOutline(QPainter& painter, double hover) const;

    Kind kind_;
    LibraryModel& library_;
    std::optional<MediaItem> item_;
    std::function<void()> open_;
    std::function<void(const QString&)> openEditor_;
    bool hovering_ = false;
    double hoverAmount_ = 0;
    class Spinner* spinner_;
    qint64 boxKey_ = 0; // the thumbnail's cache key
    QSizeF boxSize_;
    qreal boxScale_ = 0;
    QImage box_;
};

} // namespace kestrine
