/*
 * Builds the preset card's widgets once and from then on only follows the editor model. The
 * model's three change signals lead to refresh, which rewrites the button's label and rebuilds the
 * whole menu from the current library. Menu actions call back into the model, and the card keeps
 * no copy of the presets beyond what those actions captured. Saving takes two steps: startNaming
 * opens the name row, and saveNamed hands the text to the model and closes the row.
 */
#include "app/looks/PresetControls.h"

#include "app/editor/EditorModel.h"
#include "app/looks/LookControls.h"
#include "app/kit/Cards.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace kestrine {

const QString PresetControls::menuHelp = QStringLiteral(
    "Saved looks: background, card, cursor and motion. New recordings start with the look set on the Looks page.");

PresetControls::PresetControls(EditorModel* model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    auto* column = cardColumn(this);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new CardTitle(QStringLiteral("Preset"), this));
    header->addStretch(1);
    button_ = new QToolButton(this);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setToolTip(menuHelp);
    button_->setMaximumWidth(200);
    menu_ = new QMenu(button_);
    button_->setMenu(menu_);
    // The label is drawn by a plain label inside the button, so any name shows literally.
    auto* inner = new QHBoxLayout(button_);
    // The 8 and 18 at the sides add up to the 26 that refresh adds to the label's width; change
    // them together.
    inner->setContentsMargins(8, 2, 18, 2);
    label_ = new PlainLabel(QString(), TextStyle::body, button_);
    label_->setElideMiddle(true);
    // The label covers the button, so mouse events must pass through it for a press on the text to
    // open the menu.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(label_);
    header->addWidget(button_);
    column->addLayout(header);

    naming_ = new QWidget(this);
    auto* row = new QHBoxLayout(naming_);
    row->setContentsMargins(0, 0, 0, 0);
    name_ = new QLineEdit(naming_);
    name_->setPlaceholderText(QStringLiteral("Preset name"));
    save_ = new QPushButton(QStringLiteral("Save"), naming_);
    save_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), naming_);
    for (QWidget* w : std::initializer_list<QWidget*>{ name_, save_, cancel_ })
        w->setFont(TextStyles::font(TextStyle::caption));
    row->addWidget(name_, 1);
    row->addWidget(save_);
    row->addWidget(cancel_);
    naming_->hide();
    column->addWidget(naming_);

    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& text) { save_->setEnabled(!trimmedOfSpaces(text).isEmpty()); });
    connect(name_, &QLineEdit::returnPressed, this, &PresetControls::saveNamed);
    connect(save_, &QPushButton::clicked, this, &PresetControls::saveNamed);
    connect(cancel_, &QPushButton::clicked, naming_, &QWidget::hide);
    // One loop can connect the three signals only because they have the same signature and so the
    // same pointer type.
    for (auto signal : { &EditorModel::presetsChanged, &EditorModel::lookChanged, &EditorModel::cursorChanged })
        connect(model_, signal, this, &PresetControls::refresh);
    // The field starts empty without ever sending textChanged, so the handler above has not yet
    // disabled the button.
    save_->setEnabled(false);
    refresh();
}

void PresetControls::refresh()
{
    const auto current = model_->currentPreset();
    label_->setText(current ? current->name : QStringLiteral("Custom"));
    // A label 100 wide gives a minimum of 126; from 174 on it is held at 200, the maximum set in
    // the constructor.
    button_->setMinimumWidth(qMin(200, label_->sizeHint().width() + 26));
    rebuildMenu();
}

QString PresetControls::menuLabel() const { return label_->text(); }

void PresetControls::rebuildMenu()
{
    // Clearing deletes the actions the menu owns along with their connections, so repeated
    // refreshes do not pile up handlers.
    menu_->clear();
    const PresetLibrary& library = model_->presets();
    if (library.presets.empty())
        menu_->addAction(QStringLiteral("No presets yet"))->setEnabled(false);
    // The actions hold this guarded pointer and copies of the preset or id: a destroyed model
    // makes them do nothing, and a changed library leaves their data intact.
    const QPointer<EditorModel> model = model_;
    for (const LookPreset& preset : library.presets) {
        QAction* item = menu_->addAction(menuText(preset.name));
        if (library.defaultID == preset.id)
            item->setIcon(QIcon(Symbols::pixmap(QStringLiteral("star.fill"), 14, Qt::white, devicePixelRatioF())));
        connect(item, &QAction::triggered, this, [model, preset] {
            if (model)
                model->applyPreset(preset);
        });
    }
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Save as preset…")), &QAction::triggered, this, &PresetControls::startNaming);
    connect(menu_->addAction(QStringLiteral("Use this look for new recordings")), &QAction::triggered, this, [model] {
        if (model)
            model->useForNewRecordings();
    });
    if (const auto current = model_->currentPreset()) {
        // The id is copied because `current` ends with this block, while the action may fire much
        // later.
        const QUuid id = current->id;
        QAction* remove = menu_->addAction(menuText(QStringLiteral("Delete “%1”").arg(current->name)));
        connect(remove, &QAction::triggered, this, [model, id] {
            if (model)
                model->deletePreset(id);
        });
    }
}

void PresetControls::startNaming()
{
    const auto current = model_->currentPreset();
    // When the text is the same as before no textChanged comes, but Save is still right, since its
    // state depends on the text alone.
    name_->setText(current ? current->name : QString());
    naming_->show();
    name_->setFocus();
}

void PresetControls::saveNamed()
{
    model_->savePreset(name_->text());
    naming_->hide();
}

} // namespace kestrine
