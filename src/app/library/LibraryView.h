#pragma once
// The library page of the main window: a header (title, count line, the videos/screenshots
// switch, the search field, the sort menu, "Show Folder") over the current list as a grid of
// cards in sections, or a placeholder when the list is empty or the search finds nothing.
// Everything it shows is read from the library model; its controls write the model.
#include "app/library/LibraryCards.h"
#include "app/library/LibraryModel.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QStackedLayout;
class QStackedWidget;
class QToolButton;
class QPushButton;

namespace kestrine {

class PlainLabel;
class SegmentButtons;
class SymbolView;

// The sectioned grid. Sections and rows are laid out arithmetically from the model's sections
// and the width; card widgets exist only for the rows in view and a screen ahead, and are handed
// from item to item as the view scrolls.
class LibraryGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int padding = 24;
    static constexpr int sectionSpacing = 26;
    static constexpr int headingSpacing = 12;
    static constexpr int minimumColumn = 240;
    static constexpr int columnSpacing = 18;
    static constexpr int rowSpacing = 22;

    explicit LibraryGrid(LibraryModel& library, QWidget* parent = nullptr);

    // Lays the sections out again from the model (its lists or choices changed).
    void rebuild();
    void setOpenEditor(std::function<void(const QString&)> openEditor);

    // How many columns fit `width` (the viewport's); at least one.
    static int columnsFor(int width);
    int columns() const { return columns_; }
    const std::vector<MediaLibrary::Section>& sections() const { return sections_; }
    // The card widgets in use now, in layout order (made and kept, never one per item).
    std::vector<LibraryCard*> cards() const;
    int cardWidgetCount() const { return static_cast<int>(pool_.size()); }
    // The card showing `url`, when it is in view.
    LibraryCard* cardFor(const QString& url) const;
    int contentHeight() const { return contentHeight_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Row {
        int top = 0;
        int height = 0;
        int section = 0;
        int first = -1; // the first item's index in the section; -1 for the heading
    };
    void layoutRows();
    void placeCards();

    LibraryModel& library_;
    std::function<void(const QString&)> openEditor_;
    std::vector<MediaLibrary::Section> sections_;
    std::vector<Row> rows_;
    int columns_ = 1;
    int columnWidth_ = minimumColumn;
    int contentHeight_ = 0;
    std::vector<LibraryCard*> pool_;
};

class LibraryView final : public QWidget {
    Q_OBJECT
public:
    explicit LibraryView(LibraryModel& library, QWidget* parent = nullptr);
    // Makes this page the recorder window's library page.
    static void registerPage();
    void setOpenEditor(std::function<void(const QString&)> openEditor);

    // "3 videos · 1.2 GB", "No screenshots yet".
    static QString countLine(LibraryModel::Tab tab, const std::vector<MediaItem>& list);

    enum class Content { empty, noResults, grid };
    Content content() const;
    PlainLabel* countLabel() const { return count_; }
    SegmentButtons* tabSwitch() const { return tabs_; }
    QLineEdit* searchField() const { return search_; }
    QWidget* searchBox() const { return searchBox_; }
    QToolButton* clearButton() const { return clear_; }
    QComboBox* sortMenu() const { return sortMenu_; }
    QPushButton* folderButton() const { return folder_; }
    LibraryGrid* grid() const { return grid_; }
    PlainLabel* emptyHeading() const { return emptyHeading_; }
    PlainLabel* emptyText() const { return emptyText_; }
    SymbolView* emptySymbol() const { return emptySymbol_; }
    PlainLabel* noResultText() const { return noResult_; }

    // The detail page on show (the screenshot or player page); null on the browser.
    QWidget* detailPage() const { return detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void showFace();

    LibraryModel& library_;
    PlainLabel* count_;
    SegmentButtons* tabs_;
    QWidget* searchBox_;
    QLineEdit* search_;
    QToolButton* clear_;
    QComboBox* sortMenu_;
    QPushButton* folder_;
    QStackedWidget* stack_;
    QWidget* empty_;
    SymbolView* emptySymbol_;
    PlainLabel* emptyHeading_;
    PlainLabel* emptyText_;
    QWidget* noResults_;
    PlainLabel* noResult_;
    LibraryGrid* grid_;
    QStackedLayout* faces_;
    QWidget* browser_;
    QWidget* detail_ = nullptr;
    std::function<void(const QString&)> openEditor_;
};

} // namespace kestrine
