/*
 * Paints the current frame of a shared player on black, then draws and hit-tests its own controls
 * without child widgets. The player holds the playback state: mouse input becomes play, pause and
 * seek calls, and the player's signals bring the repaint. Painting and mouse handling work out the
 * control rectangles through the same methods, from the widget's present size, so what is drawn is
 * what can be pressed. hovering_ decides whether the controls show and take presses, and
 * scrubbing_ ties a drag to the press that began it. Full screen is a second view over the same
 * player.
 */
#include "app/kit/PlayerView.h"

#include "app/kit/Kit.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/foundation/NumberText.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrine {

using platform::media::MediaTime;

PlayerView::PlayerView(platform::media::Player* player, QWidget* parent)
    : QWidget(parent)
    , player_(player)
{
    setObjectName(QStringLiteral("PlayerView"));
    // Qt does not clear the background of such a widget, so paintEvent has to cover all of it,
    // which its black fill does first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // bring the controls up on a plain move.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    if (player_) {
        connect(player_, &platform::media::Player::frameChanged, this, [this] { update(); });
        connect(player_, &platform::media::Player::rateChanged, this, [this] { update(); });
    }
}

PlayerView::~PlayerView()
{
    // The full-screen copy has no parent, so Qt would not delete it with this view. If it was
    // closed and destroyed earlier, the QPointer is null and the delete does nothing.
    if (fullScreen_ && !isFullScreenCopy_)
        delete fullScreen_.data();
}

double PlayerView::duration() const
{
    if (!player_ || !player_->currentItem() || !player_->currentItem()->asset)
        return 0;
    const auto& item = *player_->currentItem();
    // An end set on the item wins over the file's length: a 60 s file that ends playback at 40 s
    // gives 40 here, for the time text and the scrubber alike.
    if (item.forwardPlaybackEndTime.isValid())
        return item.forwardPlaybackEndTime.seconds();
    // A file that cannot be read has no length to show; this runs while painting, where an
    // exception must never escape.
    try {
        return item.asset->duration().seconds();
    } catch (const platform::media::MediaError&) {
        return 0;
    }
}

std::optional<double> PlayerView::shownTime() const
{
    if (!player_ || !player_->currentFrame().buffer)
        return std::nullopt;
    return player_->currentFrame().time.seconds();
}

QRectF PlayerView::pictureRect() const
{
    if (!player_)
        return {};
    const auto frame = player_->currentFrame();
    if (!frame.buffer || frame.buffer->width() <= 0 || frame.buffer->height() <= 0)
        return {};
    QSizeF size(frame.buffer->width(), frame.buffer->height());
    // A 1920×1080 frame in an 800×600 view scales to 800×450 and starts 75 below the top.
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    return QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

QRectF PlayerView::barRect() const
{
    // A view 1000 wide gets the full 560, starting at 220; one 400 wide gets 376, with 12 left
    // free on each side.
    const double w = std::min(width() - 24.0, 560.0);
    return QRectF((width() - w) / 2, height() - 12 - 36, w, 36);
}

QRectF PlayerView::playButtonRect() const
{
    const QRectF bar = barRect();
    return QRectF(bar.left() + 8, bar.top() + 6, 24, 24);
}

QRectF PlayerView::fullScreenButtonRect() const
{
    const QRectF bar = barRect();
    return QRectF(bar.right() - 32, bar.top() + 6, 24, 24);
}

QRectF PlayerView::scrubberRect() const
{
    const QRectF bar = barRect();
    // The 90 leaves room for the time text. In a 560 bar the track starts 130 from the bar's left
    // and is 388 wide; in a bar too narrow for it the width is held at 0.
    const double left = playButtonRect().right() + 8 + 90;
    return QRectF(left, bar.top() + 14, std::max(0.0, fullScreenButtonRect().left() - 10 - left), 8);
}

double PlayerView::scrubTime(double x) const
{
    const QRectF s = scrubberRect();
    if (s.width() <= 0)
        return 0;
    // The clamp lets a drag run past either end. On a 388 track with a 60 s movie, 97 from its
    // left gives 0.25, so 15 s.
    return std::clamp((x - s.left()) / s.width(), 0.0, 1.0) * duration();
}

void PlayerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!player_)
        return;
    const auto frame = player_->currentFrame();
    // An error is tested before the frame, so the symbol replaces any picture the player still
    // holds.
    if (player_->error()) {
        const double side = std::min(64.0, std::min(width(), height()) / 3.0);
        Symbols::paint(p, QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side),
                       QStringLiteral("play.slash"), QColor(255, 255, 255, 150));
    } else if (frame.buffer && frame.buffer->format() == platform::image::PixelFormat::BGRA) {
        // BGRA premultiplied in memory is ARGB32 premultiplied on this byte order: wrapped, not copied.
        const QImage picture(frame.buffer->data(), frame.buffer->width(), frame.buffer->height(),
                             qsizetype(frame.buffer->bytesPerRow()), QImage::Format_ARGB32_Premultiplied);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(pictureRect(), picture);
    }
    if (!hovering_)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 34, 215));
    p.drawRoundedRect(bar, 10, 10);
    Symbols::paint(p, playButtonRect().adjusted(3, 3, -3, -3),
                   player_->rate() != 0 ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), Qt::white);
    const double now = player_->currentTime().seconds();
    p.setFont(TextStyles::font(TextStyle::caption, QFont::DemiBold));
    p.setPen(Qt::white);
    p.drawText(QRectF(playButtonRect().right() + 8, bar.top(), 86, bar.height()), Qt::AlignVCenter | Qt::AlignLeft,
               platform::formatDuration(now) + QStringLiteral(" / ") + platform::formatDuration(duration()));
    const QRectF s = scrubberRect();
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(s, 4, 4);
    const double d = duration();
    // A length of 0, as for an unreadable file, leaves the bar empty instead of dividing by zero.
    const double f = d > 0 ? std::clamp(now / d, 0.0, 1.0) : 0;
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(s.left(), s.top(), s.width() * f, s.height()), 4, 4);
    Symbols::paint(p, fullScreenButtonRect().adjusted(4, 4, -4, -4), QStringLiteral("arrow.up.left.and.arrow.down.right"),
                   Qt::white);
}

void PlayerView::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void PlayerView::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

void PlayerView::scrub(double seconds)
{
    if (!player_)
        return;
    // Each scrub takes a new number, and a finished seek goes on to the exact one only if its
    // number is still the latest. When a drag has reached 3, the answers to 1 and 2 are dropped.
    const std::uint64_t request = ++scrubRequest_;
    const MediaTime at = MediaTime::fromSeconds(seconds, 600);
    // The seek may finish after the view is gone, so the callback tests this pointer before
    // touching any member.
    QPointer<PlayerView> self(this);
    // The nearest ready picture at once, then the exact frame unless a newer scrub came.
    player_->seek(at, [self, request, at](bool) {
        if (!self || !self->player_ || request != self->scrubRequest_)
            return;
        self->player_->seek(at, MediaTime::zero(), MediaTime::zero());
    });
}

void PlayerView::toggleFullScreen()
{
    if (isFullScreenCopy_) {
        window()->close();
        return;
    }
    // Closing destroys the copy (WA_DeleteOnClose), which clears fullScreen_, so a later toggle
    // opens a new one.
    if (fullScreen_) {
        fullScreen_->close();
        return;
    }
    auto* copy = new PlayerView(player_);
    copy->isFullScreenCopy_ = true;
    copy->setAttribute(Qt::WA_DeleteOnClose);
    copy->setWindowTitle(window()->windowTitle());
    fullScreen_ = copy;
    copy->showFullScreen();
    copy->activateWindow();
    copy->setFocus();
}

void PlayerView::keyPressEvent(QKeyEvent* event)
{
    // Only the full-screen copy takes Esc; in an embedded view the key goes on to the default
    // handling.
    if (isFullScreenCopy_ && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlayerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !player_ || !hovering_)
        return;
    const QPointF at = event->position();
    if (playButtonRect().contains(at)) {
        if (player_->rate() != 0)
            player_->pause();
        else
            player_->play();
    } else if (fullScreenButtonRect().contains(at)) {
        toggleFullScreen();
    } else if (scrubberRect().adjusted(0, -8, 0, 8).contains(at)) {
        // The 8-high track takes presses 8 above and below it as well, a band of 24.
        scrubbing_ = true;
        scrub(scrubTime(at.x()));
    }
}

void PlayerView::mouseMoveEvent(QMouseEvent* event)
{
    // A move also brings the controls up when hovering_ was not set by an enter event.
    if (!hovering_) {
        hovering_ = true;
        update();
    }
    if (scrubbing_ && (event->buttons() & Qt::LeftButton))
        scrub(scrubTime(event->position().x()));
}

void PlayerView::mouseReleaseEvent(QMouseEvent*)
{
    // Without this, a later drag begun elsewhere in the view would go on scrubbing.
    scrubbing_ = false;
}

} // namespace kestrine
