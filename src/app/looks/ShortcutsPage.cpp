/*
 * Lays a fixed table of texts out as a scrolling page: one card per section, and in it, for each
 * pair, a row with the action on the left and its keys or place on the right, followed by a thin
 * divider. The constructor does all the building and nothing changes afterwards. An entry added to
 * the table therefore appears without further work, but the table is only text and binds no key.
 * The window receives a function that makes the page.
 */
#include "app/looks/ShortcutsPage.h"

#include "app/kit/Cards.h"
#include "app/window/ContentView.h"
#include "app/kit/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrine {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A shortcut changed where it is handled has to be changed here by hand as well.
const std::vector<ShortcutsPage::Section>& ShortcutsPage::sections()
{
    static const std::vector<Section> table = {
        { QStringLiteral("While recording (the bar at the bottom)"),
          { { QStringLiteral("Pause / resume"), QStringLiteral("Pause button") },
            { QStringLiteral("Stop"), QStringLiteral("Stop button") },
            { QStringLiteral("Zoom in on a spot or area"), QStringLiteral("Zoom in, then click or drag") },
            { QStringLiteral("Change the zoom level"), QStringLiteral("1\u20134 or scroll, while choosing") },
            { QStringLiteral("Cancel choosing a zoom"), QStringLiteral("Esc") },
            { QStringLiteral("Screenshot"), QStringLiteral("Screenshot button") },
            { QStringLiteral("Face \u21C4 screen"), QStringLiteral("Face button") } } },
        { QStringLiteral("Editor"),
          { { QStringLiteral("Command menu: every action by name"), QStringLiteral("Ctrl+K") },
            { QStringLiteral("Play / pause"), QStringLiteral("Space") },
            { QStringLiteral("Step one frame / one second"), QStringLiteral("\u2190 \u2192  /  Shift+\u2190 Shift+\u2192") },
            { QStringLiteral("Split at the playhead"), QStringLiteral("S") },
            { QStringLiteral("Cut out a part"), QStringLiteral("X") },
            { QStringLiteral("Delete the selection"), QStringLiteral("Backspace") },
            { QStringLiteral("Speed up a part"), QStringLiteral("Ctrl+J") },
            { QStringLiteral("Add zoom"), QStringLiteral("Ctrl+Alt+Z") },
            { QStringLiteral("Add blur"), QStringLiteral("Ctrl+Alt+B") },
            { QStringLiteral("Undo / redo"), QStringLiteral("Ctrl+Z / Ctrl+Shift+Z") },
            { QStringLiteral("Zoom the timeline in / out / fit"), QStringLiteral("Ctrl++ / Ctrl+\u2212 / Ctrl+0 (or pinch)") },
            { QStringLiteral("Hide or show the side panel"), QStringLiteral("Ctrl+Alt+I") },
            { QStringLiteral("Export"), QStringLiteral("Ctrl+E") } } },
        { QStringLiteral("Where things are"),
          { { QStringLiteral("Background, cursor and motion for new recordings"), QStringLiteral("Looks (sidebar)") },
            { QStringLiteral("Change one video's background, cursor, crop"), QStringLiteral("Editor \u203A Look tab") },
            { QStringLiteral("Hide passwords and emails"), QStringLiteral("Editor \u203A Blur tab \u203A Find sensitive text") },
            { QStringLiteral("Captions"), QStringLiteral("Editor \u203A Look tab \u203A Generate captions") },
            { QStringLiteral("Clean up the voice, volumes"), QStringLiteral("Editor \u203A Sound tab") },
            { QStringLiteral("Screenshots taken while recording"), QStringLiteral("Library \u203A Screenshots") } } },
    };
    return table;
}

ShortcutsPage::ShortcutsPage(QWidget* parent)
    : QWidget(parent)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width; without this it would keep its own size and
    // the rows would not stretch with the window.
    scroll_->setWidgetResizable(true);
    // A bar that is always there takes the same width whether or not the content overflows, so the
    // column never changes width because of it.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->addWidget(scroll_);

    auto* inner = new QWidget(scroll_);
    auto* outer = new QHBoxLayout(inner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QWidget(inner);
    // 760 less the column's two side margins of 28 leaves 704 for the cards.
    frame->setMaximumWidth(760);
    // The frame takes all the width up to its maximum and the zero stretch after it gets the rest:
    // in a viewport 1000 wide, 760 for the frame and 240 empty on the right.
    outer->addWidget(frame, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* title = new PlainLabel(QStringLiteral("Shortcuts & tips"), TextStyle::title2, frame, QFont::DemiBold);
    // Starting from the label's own font keeps its DemiBold weight; only the size changes.
    QFont titleFont = title->font();
    titleFont.setPointSizeF(26);
    title->setFont(titleFont);
    header->addWidget(title);
    auto* sub = new PlainLabel(QStringLiteral("Single-letter keys work when you're not typing in a text field."),
                               TextStyle::body, frame);
    sub->setColor(Theme::secondaryText());
    header->addWidget(sub);
    column->addLayout(header);

    QFont keys = TextStyles::font(TextStyle::callout);
    keys.setFamily(QStringLiteral("DejaVu Sans Mono"));
    for (const Section& section : sections()) {
        auto* card = new Card(frame);
        card->add(new CardTitle(section.heading, card));
        for (const auto& [action, key] : section.rows) {
            auto* row = new QWidget(card);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(new PlainLabel(action, TextStyle::body, row));
            h->addStretch(1);
            auto* keyText = new PlainLabel(key, TextStyle::callout, row);
            keyText->setFont(keys);
            keyText->setColor(Theme::secondaryText());
            h->addWidget(keyText);
            card->add(row);
            auto* divider = new QFrame(card);
            // dividers() finds the lines by this name, so the two strings must stay equal.
            divider->setObjectName(QStringLiteral("divider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,30); border: none;"));
            card->add(divider);
        }
        card->content()->setAlignment(Qt::AlignTop);
        column->addWidget(card);
        // The card belongs to its parent widget and this is only a pointer to it. The order is
        // that of sections(), so cards_[0] shows the first section.
        cards_.push_back(card);
    }
    // Takes the spare height of a tall window, so the cards are not pulled apart.
    column->addStretch(1);
    // Set last, once the inner widget has its layout and content; the scroll area takes ownership
    // of it.
    scroll_->setWidget(inner);
}

// Looks at direct children only, so the dividers must keep the card as their parent; inside the
// row widgets they would not be counted.
int ShortcutsPage::dividers(const Card* card) const
{
    return int(card->findChildren<QFrame*>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly).size());
}

void ShortcutsPage::registerInWindow()
{
    // The page shows fixed text, so the function ignores the window and the recorder model. It
    // makes the page without a parent.
    ContentView::registerPage(AppPage::shortcuts, [](ContentView&, RecorderModel&) { return new ShortcutsPage; });
}

} // namespace kestrine
