#pragma once
// The background picker: what lies behind a look's screen card (a BackgroundKind) and the
// card's padding, corners and shadow, shared by the looks page and the editor. Its host owns
// both values and hands them in as bindings; the picker writes only on a user's action.
#include "app/looks/LookControls.h"
#include "core/look/Look.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QColorDialog;
class QGridLayout;

namespace kestrine {

// Asks the user for one picture file; none when cancelled. Tests put a fake in its place.
class PictureChooser {
public:
    virtual ~PictureChooser() = default;
    virtual std::optional<QString> choose(QWidget* parent) = 0;
    // The open panel: one existing file of a type the picture reader reads.
    static std::shared_ptr<PictureChooser> fileDialog();
};

// A swatch opening a non-modal colour panel; every colour picked there is stored without its
// opacity, an invalid one changes nothing.
class ColorWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColorWell(QWidget* parent = nullptr);
    void setRgb(const RGB& rgb);
    const RGB& rgb() const { return rgb_; }
    // The open colour panel, none before the first click.
    QColorDialog* dialog() const { return dialog_; }
    QSize sizeHint() const override { return { 44, 24 }; }
    // What a colour of the panel stores: its sRGB red, green and blue; none for an invalid one.
    static std::optional<RGB> stored(const QColor& color);

signals:
    void picked(const RGB& rgb);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open();
    RGB rgb_;
    QPointer<QColorDialog> dialog_;
};

// One 40 × 28 point clickable sample of a background, ringed in the accent when selected.
class BackgroundSwatch : public QAbstractButton {
    Q_OBJECT
public:
    BackgroundSwatch(BackgroundKind kind, QWidget* parent = nullptr);
    const BackgroundKind& kind() const { return kind_; }
    void setSelected(bool on);
    bool selected() const { return selected_; }
    // How far the selection ring reaches past the 40 × 28 sample on each side; the swatch
    // widget carries it as a margin.
    static constexpr int ringReach = 3;
    QSize sizeHint() const override { return { 40 + 2 * ringReach, 28 + 2 * ringReach }; }
    // The symbol drawn on a kind and its colour; an empty name for none.
    static std::pair<QString, QColor> icon(const BackgroundKind& kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BackgroundKind kind_;
    bool selected_ = false;
};

class BackgroundPicker : public QWidget {
    Q_OBJECT
public:
    // The custom gradient, colour and picture samples, and what choosing them afresh stores.
    static BackgroundKind freshCustomGradient();
    static BackgroundKind freshColor();
    static const QString unstorableName;

    BackgroundPicker(Binding<BackgroundKind> kind, Binding<CardStyle> card, std::function<bool()> recordedAvailable,
                     std::function<bool()> offerNone, QWidget* parent = nullptr);
    void setChooser(std::shared_ptr<PictureChooser> chooser) { chooser_ = std::move(chooser); }
    void refresh();

    // The kinds of the first grid, in order.
    std::vector<BackgroundKind> choices() const;
    // The first grid's swatches (the choices, then custom gradient, colour and picture) and the
    // photo grid's.
    const std::vector<BackgroundSwatch*>& choiceSwatches() const { return choiceSwatches_; }
    const std::vector<BackgroundSwatch*>& photoSwatches() const { return photoSwatches_; }
    QGridLayout* choiceGrid() const { return choiceGrid_; }
    std::vector<ColorWell*> colorWells() const { return wells_; }
    // The picture row's file name, empty when not shown.
    QString pictureName() const;
    QAbstractButton* changeButton() const { return change_; }
    SliderRow* padding() const { return sliders_[0]; }
    SliderRow* corners() const { return sliders_[1]; }
    SliderRow* shadow() const { return sliders_[2]; }
    QWidget* sliders() const { return sliderBox_; }
    // The refusal of a picture whose name cannot be stored, shown under the picture row.
    QString refusal() const;

private:
    void choose(const BackgroundKind& kind);
    void choosePicture();
    void rebuildChoices();
    void rebuildEditor(const BackgroundKind& kind);
    BackgroundSwatch* addSwatch(QGridLayout* grid, int index, const BackgroundKind& sample);

    Binding<BackgroundKind> kind_;
    Binding<CardStyle> card_;
    std::function<bool()> recordedAvailable_;
    std::function<bool()> offerNone_;
    std::shared_ptr<PictureChooser> chooser_;

    QGridLayout* choiceGrid_;
    QGridLayout* photoGrid_;
    QWidget* editor_;
    QWidget* sliderBox_;
    std::vector<BackgroundSwatch*> choiceSwatches_;
    std::vector<BackgroundSwatch*> photoSwatches_;
    std::vector<BackgroundKind> shownChoices_;
    std::vector<ColorWell*> wells_;
    PlainLabel* pictureName_ = nullptr;
    PlainLabel* refusal_;
    QAbstractButton* change_ = nullptr;
    std::size_t editorCase_ = std::size_t(-1);
    std::array<SliderRow*, 3> sliders_{};
};

} // namespace kestrine
