#pragma once
// The building blocks of the inspector's pages: a card that frames a group of controls, its
// heading, and a row that starts an action and shows the key that does the same.
#include "app/kit/Kit.h"

#include <QColor>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestrine {

// A column of content on Theme::card in a rounded rectangle (radius 10) with a hairline border,
// padded 12 points, 10 points between its children.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);
    QVBoxLayout* content() const { return layout_; }
    void add(QWidget* child) { layout_->addWidget(child); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
};

// A card's heading in the headline style.
class CardTitle : public PlainLabel {
    Q_OBJECT
public:
    explicit CardTitle(const QString& text, QWidget* parent = nullptr);
};

// A button row: a symbol in its tint, the title, and at the trailing end the key (monospaced,
// secondary); a fill that doubles its opacity under the pointer.
class ActionRow : public QAbstractButton {
    Q_OBJECT
public:
    ActionRow(const QString& title, const QString& systemImage, const QString& shortcut, const QColor& tint,
              std::function<void()> action, QWidget* parent = nullptr);
    bool hovering() const { return hovering_; }
    // The fill's opacity now.
    double fillOpacity() const { return hovering_ ? 0.16 : 0.08; }
    // A fill of its own in place of the grey one, the same under the pointer.
    void setFill(const QColor& fill);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A title too long for one line beside the key goes on to more.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double titleWidth(double rowWidth) const;

    QString symbol_;
    QString shortcut_;
    QColor tint_;
    std::optional<QColor> fill_;
    bool hovering_ = false;
};

} // namespace kestrine
