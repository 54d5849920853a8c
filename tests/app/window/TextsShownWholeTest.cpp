// Every text of the recorder window's pages, its stage menus and the recording bar is shown whole
// at the window's default (smallest) size: no label, button or menu heading cut short or elided;
// both in the application's own font and in the largest the desktop's settings give it (GNOME's
// "Large Text": its 11 pt interface font at 1.25 times). The interface's own text styles have
// fixed sizes; menus, dialogs and plain buttons follow the desktop's font.
#include "../bar/BarFixture.h"

#include "app/bar/HUDView.h"
#include "app/kit/Kit.h"
#include "app/library/LibraryModel.h"
#include "app/library/LibraryView.h"
#include "app/shell/MainWindow.h"
#include "app/window/ContentView.h"
#include "app/window/RecordPage.h"
#include "app/window/ScreenStage.h"
#include "support/TestPictures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace kestrine::test {
namespace {

QString oneLineWidest(const QFontMetrics& fm, const QString& text, int& widest)
{
    widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return text;
}

// The texts under `root` that show cut: "<class> “<text>”: <why>".
QStringList cutTexts(QWidget* root)
{
    QStringList cut;
    const auto note = [&](QWidget* w, const QString& text, const QString& why) {
        cut << QStringLiteral("%1 \u201C%2\u201D: %3").arg(QString::fromLatin1(w->metaObject()->className()), text, why);
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0)
            continue;
        if (auto* plain = qobject_cast<PlainLabel*>(w); plain && plain->shownText() != plain->text()) {
            note(w, plain->text(), QStringLiteral("elided to \u201C%1\u201D").arg(plain->shownText()));
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height())
                    note(w, label->text(), QStringLiteral("needs %1 high, has %2").arg(needed).arg(label->height()));
            } else {
                int widest = 0;
                oneLineWidest(label->fontMetrics(), label->text(), widest);
                if (widest > room.width() + 1)
                    note(w, label->text(), QStringLiteral("needs %1 wide, has %2").arg(widest).arg(room.width()));
            }
            continue;
        }
        // Buttons that draw their text in their own font; the bar's tiles and the kit's text
        // buttons draw a caption of another size, and are sized by it.
        if (auto* button = qobject_cast<QAbstractButton*>(w);
            button && (qobject_cast<QPushButton*>(w) || w->objectName() == QStringLiteral("barMessage"))) {
            if (button->text().isEmpty())
                continue;
            QString text = button->text();
            text.replace(QStringLiteral("&&"), QStringLiteral("&"));
            const int needed = button->fontMetrics().horizontalAdvance(text);
            if (needed > button->width())
                note(w, text, QStringLiteral("needs %1 wide, has %2").arg(needed).arg(button->width()));
        }
    }
    return cut;
}

// The section headings and items of `menu` that do not fit its rows, as it opens.
QStringList cutMenuTexts(QMenu* menu, const QString& name)
{
    QStringList cut;
    menu->popup(QPoint(20, 20));
    QApplication::processEvents();
    // The style's inset of a heading in its row.
    const int inset = 5;
    for (QAction* action : menu->actions()) {
        if (action->text().isEmpty() || !action->isVisible())
            continue;
        QString text = action->text();
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        const QRect row = menu->actionGeometry(action);
        const QFontMetrics fm(action->font().resolve(menu->font()));
        const int needed = fm.horizontalAdvance(text) + (action->isSeparator() ? 2 * inset : 0);
        if (needed > row.width())
            cut << QStringLiteral("%1: \u201C%2\u201D needs %3 wide, has %4").arg(name, text).arg(needed).arg(row.width());
    }
    keepPicture(menu->grab().toImage(), QStringLiteral("menu-") + name);
    menu->hide();
    QApplication::processEvents();
    return cut;
}

struct TextSize {
    const char* name;
    double points; // the application's font size; 0 leaves it as it is
};

void PrintTo(const TextSize& size, std::ostream* os) { *os << size.name; }

class TextsShownWhole : public BarFixture, public ::testing::WithParamInterface<TextSize> {
protected:
    TextsShownWhole() : font_(QApplication::font())
    {
        if (GetParam().points > 0) {
            QFont large = font_;
            large.setPointSizeF(GetParam().points);
            QApplication::setFont(large);
        }
    }
    ~TextsShownWhole() override { QApplication::setFont(font_); }
    // The picture's name, with the text size after the default's.
    static QString named(const QString& name)
    {
        return GetParam().points > 0 ? name + QLatin1Char('-') + QString::fromLatin1(GetParam().name) : name;
    }

private:
    QFont font_;
};

TEST_P(TextsShownWhole, TheRecorderWindowsPagesAtTheirDefaultSize)
{
    LibraryView::registerPage();
    RecorderModel& m = barModel();
    m.setScreenPermission(true);
    auto library = std::make_unique<LibraryModel>(std::vector<LibraryModel::DemoVideo>{},
                                                  std::vector<LibraryModel::DemoScreenshot>{});
    MainWindow window;
    auto* content = new ContentView(m, library.get(), AppPage::record);
    window.setContent(content);
    window.resize(ContentView::minimumWidth, ContentView::minimumHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    // The start-up splash goes after 1.4 s: the pages' pictures show the pages.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !content->showSplash(); }, 10000));

    for (RecordingMode mode : { RecordingMode::camera, RecordingMode::screen }) {
        m.setMode(mode);
        settle();
        keep(window.grab().toImage(), named(mode == RecordingMode::camera ? QStringLiteral("record-page-camera")
                                                                          : QStringLiteral("record-page-screen")));
        for (const QString& cut : cutTexts(content))
            ADD_FAILURE() << "record page, mode " << int(mode) << ": " << cut.toStdString();
    }
    ScreenStage* stage = content->recordPage()->screenStage();
    ASSERT_NE(stage, nullptr);
    for (const auto& [name, menu] : { std::pair{ "stage-source", stage->sourceMenu()->menu() },
                                      std::pair{ "stage-zoom", stage->zoomMenu()->menu() },
                                      std::pair{ "stage-background", stage->backgroundMenu()->menu() } })
        for (const QString& cut : cutMenuTexts(menu, named(QString::fromLatin1(name))))
            ADD_FAILURE() << cut.toStdString();

    content->setPage(AppPage::library);
    for (LibraryModel::Tab tab : { LibraryModel::Tab::videos, LibraryModel::Tab::screenshots }) {
        library->setTab(tab);
        settle();
        keep(window.grab().toImage(), named(tab == LibraryModel::Tab::videos ? QStringLiteral("library-empty-videos")
                                                                              : QStringLiteral("library-empty-screenshots")));
        for (const QString& cut : cutTexts(content))
            ADD_FAILURE() << "library page, tab " << int(tab) << ": " << cut.toStdString();
    }
    window.setContent(nullptr);
}

TEST_P(TextsShownWhole, TheRecordingBarItsMenusAndItsMessage)
{
    RecorderModel& m = barModel();
    m.setScreenPermission(true);
    m.setMode(RecordingMode::screen);
    m.setDockOpen(true);
    HUDView& bar = view();
    settle();
    bar.resize(bar.sizeHint());
    for (const QString& cut : cutTexts(&bar))
        ADD_FAILURE() << "setup bar: " << cut.toStdString();
    for (HUDMenuButton* button : bar.setupBar()->findChildren<HUDMenuButton*>())
        if (button->isVisibleTo(&bar))
            for (const QString& cut : cutMenuTexts(button->menu(), named(QStringLiteral("setup-") + button->objectName())))
                ADD_FAILURE() << cut.toStdString();

    // Recording, with the message a screenshot leaves.
    m.setIsRecording(true);
    m.setCanSwitchScene(true);
    m.setBarMessage(QStringLiteral("Screenshot saved"));
    settle();
    bar.resize(bar.sizeHint());
    keep(bar.grab().toImage(), named(QStringLiteral("bar-screenshot-saved")));
    for (const QString& cut : cutTexts(&bar))
        ADD_FAILURE() << "recording bar: " << cut.toStdString();
    for (HUDMenuButton* button : bar.recordingBar()->findChildren<HUDMenuButton*>())
        if (button->isVisibleTo(&bar))
            for (const QString& cut : cutMenuTexts(button->menu(), named(QStringLiteral("recording-") + button->objectName())))
                ADD_FAILURE() << cut.toStdString();
    m.setBarMessage(std::nullopt);
    m.setIsRecording(false);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TextsShownWhole,
                         ::testing::Values(TextSize{"ApplicationFont", 0}, TextSize{"LargeText", 11 * 1.25}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrine::test
