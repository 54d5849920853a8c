/*
 * Builds the background picker and keeps its widgets in step with two values owned by the host,
 * the kind and the card style. A click on a swatch, a colour from a well or a picked file ends in
 * choose(), which writes the kind through its binding and then calls refresh(). refresh() reads
 * the bindings again and brings the choice grid, the selection rings, the editor row and the
 * sliders into line with them, so a host that changes a value itself calls it too. Slider moves
 * bypass choose() and write the card binding directly.
 */
#include "app/looks/BackgroundPicker.h"

#include "app/looks/BackgroundFill.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace kestrine {

namespace {

class FileDialogChooser final : public PictureChooser {
public:
    std::optional<QString> choose(QWidget* parent) override
    {
        // Each format name the reader reports becomes a wildcard, so "png" gives "*.png"; joined
        // by spaces inside the brackets, they form one Qt name filter.
        QStringList patterns;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
        QFileDialog dialog(parent, QStringLiteral("Choose a picture for the background"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("Pictures (%1)").arg(patterns.join(QLatin1Char(' '))));
        // exec() runs its own event loop until the dialog closes. The emptiness test guards
        // constFirst(), which needs a list with at least one entry.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }
};

QPainterPath rounded(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QColor srgb(const RGB& rgb)
{
    return QColor::fromRgbF(float(rgb.r), float(rgb.g), float(rgb.b));
}

} // namespace

std::shared_ptr<PictureChooser> PictureChooser::fileDialog()
{
    return std::make_shared<FileDialogChooser>();
}

// ---- ColorWell ----

ColorWell::ColorWell(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &ColorWell::open);
}

void ColorWell::setRgb(const RGB& rgb)
{
    rgb_ = rgb;
    // setCurrentColor() makes the panel send currentColorChanged, which would come back as
    // picked() and be stored as if the user had chosen it. Blocking the panel's signals lets the
    // host push a value in without that echo.
    if (dialog_) {
        const QSignalBlocker block(dialog_.data());
        dialog_->setCurrentColor(srgb(rgb));
    }
    update();
}

// toRgb() brings a colour given in another model, such as HSV, to red, green and blue first. The
// alpha is simply not copied: half-transparent red is stored as {1, 0, 0}.
std::optional<RGB> ColorWell::stored(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    const QColor c = color.toRgb();
    return RGB{ c.redF(), c.greenF(), c.blueF() };
}

void ColorWell::open()
{
    // The panel deletes itself on closing and the QPointer then turns null, so the next click
    // builds a new one starting from the current colour. While it is open, a click only brings it
    // to the front.
    if (!dialog_) {
        dialog_ = new QColorDialog(srgb(rgb_), this);
        dialog_->setOption(QColorDialog::ShowAlphaChannel);
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog_, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
            if (auto rgb = stored(color)) {
                // The well takes the colour before it sends picked(), so a slot that reads rgb()
                // already sees the new value.
                rgb_ = *rgb;
                update();
                emit picked(*rgb);
            }
        });
    }
    dialog_->setModal(false);
    dialog_->show();
    dialog_->raise();
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintPanel(p, r, Theme::card(), 5, QColor(255, 255, 255, 50));
    p.fillPath(rounded(r.adjusted(3, 3, -3, -3), 3), srgb(rgb_));
}

// ---- BackgroundSwatch ----

BackgroundSwatch::BackgroundSwatch(BackgroundKind kind, QWidget* parent)
    : QAbstractButton(parent)
    , kind_(std::move(kind))
{
    setFixedSize(sizeHint());
    setToolTip(kind_.label());
    setAccessibleName(kind_.label());
    setCursor(Qt::PointingHandCursor);
}

// refresh() calls this on every swatch, so an unchanged state returns early and costs no repaint.
void BackgroundSwatch::setSelected(bool on)
{
    if (selected_ == on)
        return;
    selected_ = on;
    update();
}

// Kinds without a case here, such as gradients and photos, get an empty name, and paintEvent()
// then draws no symbol over them. The colour kind takes dark ink because its swatch is painted
// with the near-white freshColor().
std::pair<QString, QColor> BackgroundSwatch::icon(const BackgroundKind& kind)
{
    const QColor white = Qt::white;
    if (kind.is<BackgroundKind::Recorded>())
        return { QStringLiteral("record.circle"), white };
    if (kind.is<BackgroundKind::None>())
        return { QStringLiteral("rectangle.slash"), QColor::fromRgbF(1, 1, 1, 0.8f) };
    if (kind.is<BackgroundKind::Wallpaper>())
        return { QStringLiteral("photo.on.rectangle"), white };
    if (kind.is<BackgroundKind::CustomGradient>())
        return { QStringLiteral("paintpalette"), white };
    if (kind.is<BackgroundKind::Color>())
        return { QStringLiteral("eyedropper"), QColor::fromRgbF(0, 0, 0, 0.6f) };
    if (kind.is<BackgroundKind::Image>())
        return { QStringLiteral("photo.badge.plus"), white };
    return { QString(), QColor() };
}

void BackgroundSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The ring lies 2.5 points outside the sample, so the sample sits inset in the button.
    const QRectF sample(ringReach, ringReach, 40, 28);
    const QPainterPath shape = rounded(sample, 6);
    p.save();
    // The clip trims a photo that is larger than the sample. A 120 × 80 thumbnail expanded to
    // cover 40 × 28 becomes 42 × 28, so one point hangs over on the left and on the right.
    p.setClipPath(shape);
    // The flat paint goes down first, so a photo whose thumbnail cannot be had still shows a
    // filled swatch.
    p.fillPath(shape, BackgroundFill::style(kind_, sample));
    if (const auto* photo = kind_.as<BackgroundKind::Photo>()) {
        if (const auto thumb = PhotoThumbs::image(photo->name, 120)) {
            const QSizeF fill = QSizeF(thumb->size()).scaled(sample.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(sample.center() - QPointF(fill.width() / 2, fill.height() / 2), fill), *thumb);
        }
    }
    // Dropping the clip here lets the selection ring below be drawn outside the sample.
    p.restore();
    const auto [symbol, colour] = icon(kind_);
    if (!symbol.isEmpty())
        Symbols::paint(p, QRectF(sample.center() - QPointF(8, 8), QSizeF(16, 16)), symbol, colour);
    if (selected_) {
        // A 2-point border inside an outline 2.5 points out from the sample.
        QPen pen(Theme::accent(), 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The sample starts at 3 and this path at 1.5, so the 2-point pen covers 0.5 to 2.5 and
        // stays inside the widget. A wider ring needs a larger ringReach, or the widget's edge
        // cuts it off.
        p.drawPath(rounded(sample.adjusted(-1.5, -1.5, 1.5, 1.5), 7));
    }
    // The hairline's path is inset by half its width, so the line lies wholly within the sample.
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(rounded(sample.adjusted(0.5, 0.5, -0.5, -0.5), 6));
}

// ---- BackgroundPicker ----

const QString BackgroundPicker::unstorableName =
    QStringLiteral("This picture's name can't be stored. Rename it and choose it again.");

BackgroundKind BackgroundPicker::freshCustomGradient()
{
    return BackgroundKind::customGradient(RGB{ 0.36, 0.2, 0.85 }, RGB{ 0.2, 0.75, 0.8 });
}

BackgroundKind BackgroundPicker::freshColor()
{
    return BackgroundKind::color(RGB{ 0.95, 0.95, 0.97 });
}

// The closing refresh() reads both bindings and calls both callbacks, so the host must have
// whatever they use ready before it constructs the picker. It also has to stay last, because it
// touches the grids, the editor row and the sliders made above it.
BackgroundPicker::BackgroundPicker(Binding<BackgroundKind> kind, Binding<CardStyle> card,
                                   std::function<bool()> recordedAvailable, std::function<bool()> offerNone,
                                   QWidget* parent)
    : QWidget(parent)
    , kind_(std::move(kind))
    , card_(std::move(card))
    , recordedAvailable_(std::move(recordedAvailable))
    , offerNone_(std::move(offerNone))
    , chooser_(PictureChooser::fileDialog())
{
    auto* column = cardColumn(this);
    auto makeGrid = [&] {
        auto* holder = new QWidget(this);
        auto* grid = new QGridLayout(holder);
        // Each swatch carries the 2.5 points its ring reaches past the sample, so the samples
        // stand 40 points wide and 8 apart.
        grid->setContentsMargins(0, 0, 0, 0);
        // With a ringReach of 3 the spacing is 2, and two neighbouring margins of 3 bring the gap
        // between samples to 8.
        grid->setHorizontalSpacing(8 - 2 * BackgroundSwatch::ringReach);
        grid->setVerticalSpacing(8 - 2 * BackgroundSwatch::ringReach);
        grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(holder);
        return grid;
    };
    choiceGrid_ = makeGrid();
    auto* photos = new PlainLabel(QStringLiteral("Photos"), TextStyle::caption, this);
    photos->setColor(Theme::secondaryText());
    column->addWidget(photos);
    photoGrid_ = makeGrid();
    int i = 0;
    for (const auto& photo : PhotoBackground::all()) {
        const BackgroundKind kind = BackgroundKind::photo(photo.name);
        auto* s = addSwatch(photoGrid_, i++, kind);
        // The kind is captured by value, since the loop's own copy is gone by the time of a click.
        connect(s, &QAbstractButton::clicked, this, [this, kind] { choose(kind); });
        photoSwatches_.push_back(s);
    }

    editor_ = new QWidget(this);
    // rebuildEditor() casts this widget's layout to QHBoxLayout without a check, so the two must
    // change together.
    auto* editorRow = new QHBoxLayout(editor_);
    editorRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editor_);
    refusal_ = new PlainLabel(unstorableName, TextStyle::caption, this);
    refusal_->setColor(Theme::secondaryText());
    refusal_->setWordWrap(true);
    refusal_->hide();
    column->addWidget(refusal_);

    sliderBox_ = new QWidget(this);
    auto* sliders = cardColumn(sliderBox_);
    // Makes a binding for one number of the card style. A write reads the whole style afresh,
    // replaces that member and writes the whole back, so moving Shadow keeps the current padding
    // and corners.
    auto field = [this](double CardStyle::*member) {
        return Binding<double>{ [this, member] { return card_.read().*member; },
                                [this, member](const double& v) {
                                    CardStyle c = card_.read();
                                    c.*member = v;
                                    card_.write(c);
                                } };
    };
    sliders_[0] = new SliderRow(QStringLiteral("Padding"), field(&CardStyle::padding), CardStyle::paddings,
                                LookFormat::padding, sliderBox_);
    sliders_[1] = new SliderRow(QStringLiteral("Corners"), field(&CardStyle::radius), CardStyle::radii,
                                LookFormat::corners, sliderBox_);
    sliders_[2] = new SliderRow(QStringLiteral("Shadow"), field(&CardStyle::shadow), CardStyle::shadows,
                                LookFormat::shadow, sliderBox_);
    for (auto* s : sliders_)
        sliders->addWidget(s);
    column->addWidget(sliderBox_);
    refresh();
}

// Rows hold five swatches: index 7 lands in row 1, column 2.
BackgroundSwatch* BackgroundPicker::addSwatch(QGridLayout* grid, int index, const BackgroundKind& sample)
{
    auto* swatch = new BackgroundSwatch(sample, grid->parentWidget());
    grid->addWidget(swatch, index / 5, index % 5);
    return swatch;
}

// The order here is the order on screen. A gradient is identified by its row in the preset table,
// so the loop index is what gets stored.
std::vector<BackgroundKind> BackgroundPicker::choices() const
{
    std::vector<BackgroundKind> list;
    if (recordedAvailable_())
        list.push_back(BackgroundKind::recorded());
    if (offerNone_())
        list.push_back(BackgroundKind::none());
    list.push_back(BackgroundKind::wallpaper());
    for (std::size_t i = 0; i < GradientPreset::all().size(); ++i)
        list.push_back(BackgroundKind::gradient(std::int64_t(i)));
    return list;
}

// Deleting a swatch also takes it out of the grid's layout. The new list is kept in shownChoices_,
// which lets refresh() tell when the offer has changed. The first swatches match shownChoices_ one
// to one, and custom gradient, colour and picture must follow in that order, because refresh()
// finds them by position.
void BackgroundPicker::rebuildChoices()
{
    for (auto* s : choiceSwatches_)
        delete s;
    choiceSwatches_.clear();
    shownChoices_ = choices();
    int i = 0;
    for (const auto& kind : shownChoices_) {
        auto* s = addSwatch(choiceGrid_, i++, kind);
        connect(s, &QAbstractButton::clicked, this, [this, kind] { choose(kind); });
        choiceSwatches_.push_back(s);
    }
    auto* custom = addSwatch(choiceGrid_, i++, freshCustomGradient());
    connect(custom, &QAbstractButton::clicked, this, [this] {
        // A click while a custom gradient is already set does nothing; otherwise it would replace
        // the user's two colours with the fresh ones. The colour swatch below follows the same
        // rule.
        if (!kind_.read().is<BackgroundKind::CustomGradient>())
            choose(freshCustomGradient());
    });
    auto* colour = addSwatch(choiceGrid_, i++, freshColor());
    connect(colour, &QAbstractButton::clicked, this, [this] {
        if (!kind_.read().is<BackgroundKind::Color>())
            choose(freshColor());
    });
    auto* picture = addSwatch(choiceGrid_, i++, BackgroundKind::image(QString()));
    // Unlike its two neighbours, this swatch acts on every click, so a picture already set can be
    // swapped for another.
    connect(picture, &QAbstractButton::clicked, this, &BackgroundPicker::choosePicture);
    choiceSwatches_.push_back(custom);
    choiceSwatches_.push_back(colour);
    choiceSwatches_.push_back(picture);
}

// An earlier refusal is cleared by any new choice. The refresh reads the value back through the
// binding, so the picker shows what the host now reports, not simply what was clicked.
void BackgroundPicker::choose(const BackgroundKind& kind)
{
    refusal_->hide();
    kind_.write(kind);
    refresh();
}

// A missing chooser counts as a cancelled one. The replacement character marks a name that already
// failed to decode, and the round trip through the disk encoding catches characters that encoding
// cannot hold. On refusal the current kind stays as it was.
void BackgroundPicker::choosePicture()
{
    const auto path = chooser_ ? chooser_->choose(window()) : std::nullopt;
    if (!path)
        return;
    // A name that is not valid text on disk would be stored changed and never found again.
    if (path->contains(QChar::ReplacementCharacter) || QFile::decodeName(QFile::encodeName(*path)) != *path) {
        refusal_->show();
        return;
    }
    choose(BackgroundKind::image(*path));
}

// The row's widgets are rebuilt only when the kind changes to another case; within a case just the
// values are refilled. Each colour picked in a panel comes through here while its well is still
// sending picked(), and a rebuild then would delete that well and its open panel. editorCase_
// starts at a value no real case has, so the first call builds.
void BackgroundPicker::rebuildEditor(const BackgroundKind& kind)
{
    auto* row = static_cast<QHBoxLayout*>(editor_->layout());
    const std::size_t kase = kind.value.index();
    if (kase != editorCase_) {
        editorCase_ = kase;
        // takeAt() hands over the layout item but not its widget, so both are deleted. A stretch
        // has no widget, and deleting null does nothing.
        while (auto* item = row->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        wells_.clear();
        pictureName_ = nullptr;
        change_ = nullptr;
        auto addWell = [&](const QString& title, std::function<void(const RGB&)> set) {
            row->addWidget(new PlainLabel(title, TextStyle::body, editor_));
            auto* well = new ColorWell(editor_);
            row->addWidget(well);
            connect(well, &ColorWell::picked, this, [set](const RGB& rgb) { set(rgb); });
            wells_.push_back(well);
        };
        if (kind.is<BackgroundKind::CustomGradient>()) {
            addWell(QStringLiteral("From"), [this](const RGB& rgb) {
                // The other end of the gradient is read at the time of the pick, so changing From
                // after To keeps the new To.
                if (const auto* g = kind_.read().as<BackgroundKind::CustomGradient>())
                    choose(BackgroundKind::customGradient(rgb, g->to));
            });
            addWell(QStringLiteral("To"), [this](const RGB& rgb) {
                if (const auto* g = kind_.read().as<BackgroundKind::CustomGradient>())
                    choose(BackgroundKind::customGradient(g->from, rgb));
            });
            row->addStretch(1);
        } else if (kind.is<BackgroundKind::Color>()) {
            addWell(QStringLiteral("Colour"), [this](const RGB& rgb) { choose(BackgroundKind::color(rgb)); });
            row->addStretch(1);
        } else if (kind.is<BackgroundKind::Image>()) {
            pictureName_ = new PlainLabel(QString(), TextStyle::body, editor_);
            pictureName_->setColor(Theme::secondaryText());
            pictureName_->setElideMiddle(true);
            row->addWidget(pictureName_, 1);
            auto* change = new QPushButton(QStringLiteral("Change…"), editor_);
            change->setFont(TextStyles::font(TextStyle::caption));
            connect(change, &QPushButton::clicked, this, &BackgroundPicker::choosePicture);
            row->addWidget(change);
            change_ = change;
        }
    }
    // Indexing the wells relies on the block above having built them for this same case, From
    // first and To second.
    if (const auto* g = kind.as<BackgroundKind::CustomGradient>()) {
        wells_[0]->setRgb(g->from);
        wells_[1]->setRgb(g->to);
    } else if (const auto* c = kind.as<BackgroundKind::Color>()) {
        wells_[0]->setRgb(c->color);
    } else if (const auto* image = kind.as<BackgroundKind::Image>()) {
        pictureName_->setText(QFileInfo(image->path).fileName());
    }
    // Kinds with nothing to edit, such as a preset gradient or a photo, leave the row empty, and
    // it is then hidden.
    editor_->setHidden(row->count() == 0);
}

void BackgroundPicker::refresh()
{
    // This comes first because the selection code below indexes the swatches by the size of
    // shownChoices_.
    if (choiceSwatches_.empty() || choices() != shownChoices_)
        rebuildChoices();
    const BackgroundKind kind = kind_.read();
    const std::size_t n = shownChoices_.size();
    for (std::size_t i = 0; i < n; ++i)
        choiceSwatches_[i]->setSelected(kind == shownChoices_[i]);
    // These three are matched by case and not by value, since the user's own colours or file
    // differ from the sample on the swatch.
    choiceSwatches_[n]->setSelected(kind.is<BackgroundKind::CustomGradient>());
    choiceSwatches_[n + 1]->setSelected(kind.is<BackgroundKind::Color>());
    choiceSwatches_[n + 2]->setSelected(kind.is<BackgroundKind::Image>());
    for (auto* s : photoSwatches_)
        s->setSelected(kind == s->kind());
    rebuildEditor(kind);
    // Only the None kind hides the sliders; the card values stay stored and return with the next
    // kind.
    sliderBox_->setHidden(kind.is<BackgroundKind::None>());
    for (auto* s : sliders_)
        s->refresh();
}

QString BackgroundPicker::pictureName() const
{
    return pictureName_ ? pictureName_->text() : QString();
}

QString BackgroundPicker::refusal() const
{
    // isHidden() reports the label's own state, so the answer holds even while the picker's window
    // is not on screen.
    return refusal_->isHidden() ? QString() : refusal_->text();
}

} // namespace kestrine
