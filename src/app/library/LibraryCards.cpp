/*
 * Paints the library's cards, builds their texts and menus, and runs the dialogs for moving a file
 * to the Trash. setItem() binds a card to an item and asks the model for details; each paint then
 * reads thumbnail and details back from the model by the item's url. face() decides what the box
 * shows, and paintEvent() draws it, taking a finished picture from composedBox(). One hover amount
 * drives the veil, the symbol and the outline. The model is held by reference and must outlive the
 * cards, whose destructor still calls it.
 */
#include "app/library/LibraryCards.h"

#include "app/kit/Kit.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "platform/foundation/Workspace.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QUrl>

#include <cmath>

namespace kestrine {

namespace {

const QString dot = QStringLiteral(" \u00B7 ");

// Empty when the size is unknown or not positive, which lets the subtitles leave the part out.
// Fractions are cut off by the casts, so 1920 by 1080.5 reads as 1920×1080.
QString pixelSize(const std::optional<LibraryModel::Details>& details)
{
    if (!details || !details->size || details->size->width() <= 0 || details->size->height() <= 0)
        return {};
    return QStringLiteral("%1\u00D7%2")
        .arg(static_cast<qint64>(details->size->width()))
        .arg(static_cast<qint64>(details->size->height()));
}

QString displayTitle(const MediaItem& item) { return item.title(QTimeZone::systemTimeZone()); }


// A badge: white text on a rounded fill, padded 6 × 2 points.
QRectF paintBadge(QPainter& painter, QPointF corner, bool fromRight, const QString& text, const QFont& font,
                  const QColor& fill)
{
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    // With fromRight the corner is the badge's bottom right, otherwise its top left. The rectangle
    // is returned so that the caller can set the next badge beside it.
    const QRectF rect(fromRight ? QPointF(corner.x() - size.width(), corner.y() - size.height()) : corner, size);
    paintPanel(painter, rect, fill, 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, text);
    return rect;
}

} // namespace

std::optional<QString> shapeLabel(const std::optional<LibraryModel::Details>& details)
{
    if (!details || !details->size || details->size->width() <= 0 || details->size->height() <= 0)
        return std::nullopt;
    const double r = details->size->width() / details->size->height();
    if (r >= 1.2)
        return std::nullopt;
    // The first entry within 0.05 wins, so the order counts: 1080 by 1920 gives 0.5625 and "9:16",
    // while 0.77 lies near both 0.8 and 0.75 and becomes "4:5". A ratio of 0.65 matches none and
    // falls through to "Portrait".
    static const std::pair<double, const char*> shapes[] = { { 1, "1:1" }, { 0.5625, "9:16" }, { 0.8, "4:5" }, { 0.75, "3:4" } };
    for (const auto& [k, label] : shapes)
        if (std::abs(r - k) < 0.05)
            return QString::fromLatin1(label);
    return QStringLiteral("Portrait");
}

QString videoSubtitle(const MediaItem& item, const std::optional<LibraryModel::Details>& details)
{
    QStringList parts;
    // The check relies on the wording of the title, so a change to how MediaItem::title() begins
    // must be matched here, or the date appears twice or not at all.
    if (!displayTitle(item).startsWith(QStringLiteral("Recording \u00B7")))
        parts << createdText(item.created, false);
    parts << MediaLibrary::size(item.bytes);
    if (const QString pixels = pixelSize(details); !pixels.isEmpty())
        parts << pixels;
    return parts.join(dot);
}

QString screenshotSubtitle(const MediaItem& item, const std::optional<LibraryModel::Details>& details)
{
    QStringList parts { MediaLibrary::size(item.bytes) };
    if (const QString pixels = pixelSize(details); !pixels.isEmpty())
        parts << pixels;
    return parts.join(dot);
}

QString createdText(const QDateTime& date, bool seconds)
{
    // The pattern fixes the order of the parts, while month names and the AM/PM text come from the
    // default locale. The date is turned into local time first.
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ')
        + locale.toString(local.time(), seconds ? QStringLiteral("h:mm:ss AP") : QStringLiteral("h:mm AP"));
}

QString oneLine(const QString& text)
{
    // Works on a copy and swaps character for character, so the length stays the same and a "\r\n"
    // pair becomes two blanks.
    QString line = text;
    for (QChar& c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line;
}

void showTrashFailure(QWidget* parent, const MediaItem& item, const QString& reason)
{
    QMessageBox box(QMessageBox::Warning, QString(),
                    QStringLiteral("Couldn\u2019t move \u201C%1\u201D to the Trash.").arg(oneLine(displayTitle(item))),
                    QMessageBox::Ok, parent);
    box.setWindowTitle(QStringLiteral("Kestrine"));
    // Keeps Qt from guessing the format: a title that looks like markup is shown as typed.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(reason);
    box.exec();
}

bool confirmTrash(QWidget* parent, const MediaItem& item, LibraryModel& library)
{
    QMessageBox box(parent);
    // Titled with the program's name as people know it, not its executable's.
    box.setWindowTitle(QStringLiteral("Kestrine"));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Move \u201C%1\u201D to the Trash?").arg(oneLine(displayTitle(item))));
    box.setInformativeText(QStringLiteral("You can put it back from the Trash in Files."));
    QPushButton* move = box.addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel answers both Return and Escape, so a reflexive key press leaves the file where it is.
    // Only an explicit click on the other button passes the test below.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != move)
        return false;
    library.moveToTrash(item);
    return true;
}

void askToTrash(QWidget* parent, const MediaItem& item, LibraryModel& library)
{
    // The model is the context object, so a call still queued when the model is destroyed is
    // dropped and the captured reference is not used. The item is copied because the caller's may
    // be gone by then, and the QPointer turns null if the parent closes first, which leaves the
    // dialog without a parent.
    QMetaObject::invokeMethod(
        &library, [parent = QPointer<QWidget>(parent), item, &library] { confirmTrash(parent, item, library); },
        Qt::QueuedConnection);
}

LibraryCard::LibraryCard(Kind kind, LibraryModel& library, QWidget* parent)
    : QWidget(parent), kind_(kind), library_(library), spinner_(new Spinner(16, this))
{
    setAttribute(Qt::WA_Hover);
    // A click gives the card the focus, which it needs before the Menu key can reach
    // keyPressEvent().
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::PointingHandCursor);
    spinner_->hide();
    // Clicks and hovering over the middle of the box must reach the card, not the spinner lying on
    // it.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

LibraryCard::~LibraryCard()
{
    if (item_)
        library_.withdrawDetails(*item_);
}

void LibraryCard::setItem(const std::optional<MediaItem>& item)
{
    // Handing over an equal item changes nothing: the request, the hover state and the composed
    // picture all stay.
    if (item_ == item)
        return;
    if (item_)
        library_.withdrawDetails(*item_);
    item_ = item;
    // Only an emptied card gives up its buffer. One handed on to another item keeps it, and
    // composedBox() sees from the new thumbnail's cache key that it must draw again.
    if (!item_)
        box_ = QImage();
    // Reset at once, without a fade, because the look belonged to the previous item.
    // followPointer() can turn it on again if the pointer is over the card.
    hovering_ = false;
    hoverAmount_ = 0;
    if (item_)
        library_.loadDetails(*item_);
    setToolTip(item_ ? oneLine(displayTitle(*item_)) : QString());
    update();
}

int LibraryCard::heightFor(Kind kind, int width)
{
    // Static, so a height can be had without a card; the ratios must therefore agree with
    // aspect(), and the sum below with the positions paintEvent() uses. A video card 320 wide gets
    // 180 for the box, then 9, the title line, 2 and the caption line.
    const double aspect = kind == Kind::video ? 16.0 / 9.0 : 1.6;
    const QFontMetrics title(TextStyles::font(TextStyle::callout, QFont::DemiBold));
    const QFontMetrics caption(TextStyles::font(TextStyle::caption));
    return static_cast<int>(std::ceil(width / aspect)) + spacing + title.height() + 2 + caption.height();
}

// Rounded up as in heightFor(), so the caption starts on a whole point: a video card 300 wide has
// a box 169 high, not 168.75.
QRectF LibraryCard::pictureRect() const { return QRectF(0, 0, width(), std::ceil(width() / aspect())); }

QString LibraryCard::title() const { return item_ ? oneLine(displayTitle(*item_)) : QString(); }

QString LibraryCard::subtitle() const
{
    if (!item_)
        return {};
    // Read from the model at each call and not kept, so facts that arrive after setItem() appear
    // at the next paint.
    const auto details = library_.details(item_->url);
    return kind_ == Kind::video ? videoSubtitle(*item_, details) : screenshotSubtitle(*item_, details);
}

std::optional<QString> LibraryCard::shape() const
{
    if (!item_ || kind_ != Kind::video)
        return std::nullopt;
    return shapeLabel(library_.details(item_->url));
}

LibraryCard::Face LibraryCard::face() const
{
    // An empty card answers spinner as well, but paintEvent() shows the spinner only when there is
    // an item.
    if (!item_)
        return Face::spinner;
    if (!library_.thumbnail(item_->url).isNull())
        return Face::picture;
    // A load that ended without a picture: show what the file is instead of spinning for ever.
    if (!library_.isLoading(item_->url) && library_.details(item_->url))
        return Face::placeholder;
    return Face::spinner;
}

void LibraryCard::setHovering(bool on)
{
    if (hovering_ == on)
        return;
    hovering_ = on;
    // Starts from the amount reached so far, so a pointer leaving at 0.4 fades from 0.4 to 0
    // instead of jumping to 1 first.
    const double from = hoverAmount_;
    const double to = on ? 1 : 0;
    Animations::run(this, 0.12, [this, from, to](double t) {
        hoverAmount_ = from + (to - from) * t;
        update();
    });
}

void LibraryCard::followPointer()
{
    setHovering(item_ && isVisible() && rect().contains(mapFromGlobal(QCursor::pos())));
}

void LibraryCard::enterEvent(QEnterEvent*) { setHovering(true); }
void LibraryCard::leaveEvent(QEvent*) { setHovering(false); }

void LibraryCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Acts on release and only inside the card, so a press can be called off by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_)
        open_();
}

void LibraryCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Menu) {
        QMenu* menu = makeMenu();
        // A key press carries no pointer position, so the menu opens at the card's centre.
        menu->popup(mapToGlobal(rect().center()));
        return;
    }
    QWidget::keyPressEvent(event);
}

void LibraryCard::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeMenu();
    menu->popup(event->globalPos());
}

QMenu* LibraryCard::makeMenu()
{
    auto* menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu deletes itself on closing. A
    // caller must not keep the pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!item_)
        return menu;
    // The actions hold a copy, because the card may be given another item while the menu is open;
    // revealing, copying, editing and trashing still apply to the file the menu was opened on.
    const MediaItem item = *item_;
    const auto open = [this] {
        if (open_)
            open_();
    };
    const auto reveal = [item] { platform::workspace()->reveal({ QUrl::fromLocalFile(item.url) }); };
    const auto trash = [this, item] { askToTrash(window(), item, library_); };
    if (kind_ == Kind::video) {
        menu->addAction(QStringLiteral("Play"), open);
        menu->addAction(QStringLiteral("Edit\u2026"), [this, item] {
            if (openEditor_)
                openEditor_(item.url);
        });
        menu->addAction(QStringLiteral("Show in Files"), reveal);
    } else {
        menu->addAction(QStringLiteral("Open"), open);
        menu->addAction(QStringLiteral("Copy"), [this, item] { library_.copy(item); });
        menu->addAction(QStringLiteral("Open in Image Viewer"),
                        [item] { platform::workspace()->open(QUrl::fromLocalFile(item.url)); });
        menu->addAction(QStringLiteral("Show in Files"), reveal);
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Move to Trash\u2026"), trash);
    return menu;
}

namespace {

// Draws `picture` over `target` at the painter's device pixels (`scale` of them a point): scaled
// once, smoothly, then copied as it is, which costs far less than scaling while drawing.
void drawScaled(QPainter& painter, const QRectF& target, const QImage& picture, qreal scale)
{
    // At least one pixel each way, since scaling to an empty size would give a null image.
    const QSize pixels = (target.size() * scale).toSize().expandedTo(QSize(1, 1));
    QImage scaled = picture.size() == pixels ? picture
                                             : picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(scale);
    // Snapped to whole device pixels so the copy needs no resampling: at scale 2, x = 10.3 becomes
    // 20.6, rounds to 21 and lands at 10.5.
    const QPointF at(std::round(target.x() * scale) / scale, std::round(target.y() * scale) / scale);
    painter.drawImage(at, scaled);
}

} // namespace

void LibraryCard::paintPicture(QPainter& painter, const QRectF& box, const QImage& picture, qreal scale)
{
    const QSizeF size = picture.size();
    const auto centred = [](const QRectF& in, const QSizeF& size) {
        return QRectF(in.center() - QPointF(size.width(), size.height()) / 2, size);
    };
    // A screenshot is shown whole, with the background visible where the ratios differ.
    if (kind_ == Kind::screenshot) {
        drawScaled(painter, centred(box, size.scaled(box.size(), Qt::KeepAspectRatio)), picture, scale);
        return;
    }
    // The same 1.2 limit as in shapeLabel(), here applied to the thumbnail. A wide video fills the
    // box and loses what hangs over the buffer's edge: a 4:3 picture in a 320 by 180 box is drawn
    // 320 by 240 and loses 30 at top and bottom.
    if (size.height() > 0 && size.width() / size.height() >= 1.2) {
        drawScaled(painter, centred(box, size.scaled(box.size(), Qt::KeepAspectRatioByExpanding)), picture, scale);
        return;
    }
    // The blurred fill behind: blurred at a quarter of the box, then stretched, where the blur
    // hides the scaling.
    const QSize small = (box.size().toSize() / 4).expandedTo(QSize(1, 1));
    QImage fill = picture.scaled(small, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Expanding overshoots on one side, so the middle is cut out to the exact small size. For a
    // 320 by 180 box that is 80 by 45; a 9:16 picture is scaled to 80 by 142 and copied from row
    // 48.
    fill = fill.copy((fill.width() - small.width()) / 2, (fill.height() - small.height()) / 2, small.width(),
                     small.height());
    // The blur is divided by four like the image, so that stretching brings it back to 18 points.
    blurImage(fill, 18.0 / 4);
    // Save and restore confine the lowered opacity to the fill; the shadow and the picture after
    // it are drawn at full strength.
    painter.save();
    painter.setOpacity(0.55);
    drawScaled(painter, box, fill, scale);
    painter.restore();
    const QRectF inner = box.adjusted(0, 6, 0, -6);
    const QRectF target = centred(inner, size.scaled(inner.size(), Qt::KeepAspectRatio));
    // Its shadow, black at half opacity blurred 8 points, made at a quarter of the size too.
    QImage shadow(small, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter shade(&shadow);
        // The picture's place in quarter-size coordinates; the line below shifts it so that the
        // box's corner falls on the shadow image's origin.
        const QRectF quarter(target.topLeft() / 4, target.size() / 4);
        shade.fillRect(quarter.translated(-box.topLeft() / 4), QColor(0, 0, 0, 128));
    }
    blurImage(shadow, 8.0 / 4);
    // Drawn before the picture, which then covers all of the shadow but its soft rim.
    drawScaled(painter, box, shadow, scale);
    drawScaled(painter, target, picture, scale);
}

void LibraryCard::paintOutline(QPainter& painter, double hover) const
{
    // A hairline, turning into a 2-point accent line under the pointer.
    const QRectF box = pictureRect();
    const double line = 1 + hover;
    QColor outline = Theme::hairline();
    const QColor accent = Theme::accent();
    // The opacity is blended along with the colour: halfway, it stands at 0.535, between the
    // hairline's 0.07 and the accent's 1.
    outline.setRgbF(outline.redF() + (accent.redF() - outline.redF()) * hover,
                    outline.greenF() + (accent.greenF() - outline.greenF()) * hover,
                    outline.blueF() + (accent.blueF() - outline.blueF()) * hover,
                    outline.alphaF() + (accent.alphaF() - outline.alphaF()) * hover);
    painter.setPen(QPen(outline, line));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the line's width to keep the stroke inside the box, with the radius reduced to
    // match. At full hover the line is 2 wide, the inset 1 and the radius 9, so the outer edge
    // stays at 10.
    painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius - line / 2, radius - line / 2);
}

const QImage& LibraryCard::composedBox(const QImage& picture, qreal scale)
{
    const QRectF box = pictureRect();
    // These values are the whole key. Anything else that paintPicture() or the resting outline
    // comes to depend on must be added here, or old pictures stay on screen.
    if (box_.isNull() || boxKey_ != picture.cacheKey() || boxSize_ != box.size() || boxScale_ != scale) {
        const QSize pixels = (box.size() * scale).toSize();
        if (box_.size() != pixels) // a card handed on keeps its buffer
            box_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Must precede the painter, which takes the ratio over when it opens and then lets
        // everything below be measured in points.
        box_.setDevicePixelRatio(scale);
        QPainter painter(&box_);
        // Source mode replaces what a reused buffer still holds. Blending the translucent
        // background normally would let the previous item's picture show through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(box, Theme::thumbnailBackground());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPicture(painter, box, picture, scale);
        // The rounded corners, cut out once everything is drawn.
        QPainterPath corners;
        corners.addRect(box);
        QPainterPath rounded;
        rounded.addRoundedRect(box, radius, radius);
        // Clear mode empties the pixels whatever the brush, so the black has no effect. It has to
        // be switched off before the outline is drawn.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(corners.subtracted(rounded), Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintOutline(painter, 0);
        boxKey_ = picture.cacheKey();
        boxSize_ = box.size();
        boxScale_ = scale;
    }
    return box_;
}

void LibraryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = pictureRect();

    const Face now = face();
    spinner_->setVisible(item_ && now == Face::spinner);
    spinner_->move((box.center() - QPointF(spinner_->width(), spinner_->height()) / 2).toPoint());
    if (now == Face::picture) {
        // The scale comes from the device being painted, so a move to a screen with another ratio
        // makes composedBox() draw anew.
        painter.drawImage(box.topLeft(), composedBox(library_.thumbnail(item_->url), painter.device()->devicePixelRatioF()));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::thumbnailBackground());
        painter.drawRoundedRect(box, radius, radius);
    }
    if (now == Face::placeholder) {
        const double side = 32;
        Symbols::paint(painter, QRectF(box.center() - QPointF(side, side) / 2, QSizeF(side, side)),
                       kind_ == Kind::video ? QStringLiteral("video") : QStringLiteral("photo"),
                       Theme::secondaryText());
    }
    if (hoverAmount_ > 0) {
        painter.setPen(Qt::NoPen);
        // The veil fades in with the hover amount, up to an alpha of 63 on a video and 51 on a
        // screenshot.
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * (kind_ == Kind::video ? 0.25 : 0.2) * hoverAmount_)));
        painter.drawRoundedRect(box, radius, radius);
        const double side = kind_ == Kind::video ? 40 : 36;
        painter.setOpacity(hoverAmount_);
        Symbols::paint(painter, QRectF(box.center() - QPointF(side, side) / 2, QSizeF(side, side)),
                       kind_ == Kind::video ? QStringLiteral("play.circle.fill")
                                            : QStringLiteral("arrow.up.left.and.arrow.down.right.circle.fill"),
                       Qt::white);
        painter.setOpacity(1);
    }
    if (kind_ == Kind::video && item_) {
        const auto details = library_.details(item_->url);
        if (details && details->duration)
            paintBadge(painter, box.bottomRight() - QPointF(8, 8), true, MediaLibrary::duration(*details->duration),
                       TextStyles::font(TextStyle::caption, QFont::DemiBold), QColor(0, 0, 0, 178));
        QPointF corner = box.topLeft() + QPointF(8, 8);
        // The export badge moves the starting corner to 5 points past its right edge, so a shape
        // badge follows it. Without one, the shape badge takes the corner itself.
        if (item_->kind() == MediaItem::Kind::export_)
            corner.rx() = paintBadge(painter, corner, false, QStringLiteral("EXPORT"),
                                     TextStyles::font(TextStyle::caption2, QFont::Bold), Theme::accent())
                              .right()
                + 5;
        if (const auto label = shapeLabel(details))
            paintBadge(painter, corner, false, *label, TextStyles::font(TextStyle::caption2, QFont::Bold),
                       QColor(0, 0, 0, 166));
    }

    // A composed picture holds the resting outline already.
    if (now != Face::picture || hoverAmount_ > 0)
        paintOutline(painter, hoverAmount_);

    // The caption: the title cut in the middle, then the facts.
    const QFont titleFont = TextStyles::font(TextStyle::callout, QFont::DemiBold);
    const QFont captionFont = TextStyles::font(TextStyle::caption);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(captionFont);
    const int textWidth = width() - 4;
    // From here down the layout must add up to heightFor(): gap, title line, 2 points, caption
    // line. A change on one side alone clips the text or leaves a gap.
    const int top = static_cast<int>(box.bottom()) + spacing;
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(2, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(title(), Qt::ElideMiddle, textWidth));
    painter.setFont(captionFont);
    painter.setPen(Theme::secondaryText());
    painter.drawText(QRect(2, top + titleMetrics.height() + 2, textWidth, captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     captionMetrics.elidedText(subtitle(), Qt::ElideRight, textWidth));
}

} // namespace kestrine
