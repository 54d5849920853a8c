#pragma once
// The "Shortcuts & tips" page: a fixed reference of the recording bar's buttons, the editor's
// keys and where the main features are found, in cards at most 704 points wide.
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QScrollArea;

namespace kestrine {

class Card;

class ShortcutsPage : public QWidget {
    Q_OBJECT
public:
    struct Section {
        QString heading;
        std::vector<std::pair<QString, QString>> rows; // action, keys or place
    };
    static const std::vector<Section>& sections();

    explicit ShortcutsPage(QWidget* parent = nullptr);
    static void registerInWindow();

    QScrollArea* scrollArea() const { return scroll_; }
    const std::vector<Card*>& cards() const { return cards_; }
    // The dividers of each card, one under each row.
    int dividers(const Card* card) const;

private:
    QScrollArea* scroll_;
    std::vector<Card*> cards_;
};

} // namespace kestrine
