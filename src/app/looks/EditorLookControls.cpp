/*
 * Connects the background and motion pickers to the editor's model. The pickers hold no look of
 * their own: their bindings read the model's current look, and an edit goes back as a complete
 * look through setLook(). The model's change signals then drive the refreshes, so edits made
 * elsewhere show up here as well.
 */
#include "app/looks/EditorLookControls.h"

#include "app/editor/EditorModel.h"
#include "app/kit/Cards.h"
#include "app/kit/Theme.h"

#include <QVBoxLayout>

#include <algorithm>

namespace kestrine {

const QString BackgroundControls::recordedNote =
    QStringLiteral("As recorded: the background shows where it was on while recording.");

BackgroundControls::BackgroundControls(EditorModel* model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    auto* column = cardColumn(this);
    column->addWidget(new CardTitle(QStringLiteral("Background"), this));
    picker_ = new BackgroundPicker(
        Binding<BackgroundKind>{ [this] {
                                    // A look set to Recorded is shown as None when no background
                                    // was on during recording, as the Recorded swatch is not
                                    // offered then. Only the reading is altered; the model keeps
                                    // its value until the user picks something.
                                    BackgroundKind kind = model_->lookStyle().background;
                                    if (kind.is<BackgroundKind::Recorded>() && !recordedWithBackground())
                                        return BackgroundKind::none();
                                    return kind;
                                },
                                 [this](const BackgroundKind& kind) { store([&](LookStyle& l) { l.background = kind; }); } },
        Binding<CardStyle>{ [this] { return model_->lookStyle().card; },
                            [this](const CardStyle& card) { store([&](LookStyle& l) { l.card = card; }); } },
        [this] { return recordedWithBackground(); }, [] { return true; }, this);
    column->addWidget(picker_);
    note_ = new PlainLabel(recordedNote, TextStyle::caption, this);
    note_->setColor(Theme::secondaryText());
    note_->setWordWrap(true);
    column->addWidget(note_);
    connect(model_, &EditorModel::lookChanged, this, &BackgroundControls::refresh);
    // A change of studio can change whether Recorded is offered, even with the same look.
    connect(model_, &EditorModel::studioChanged, this, &BackgroundControls::refresh);
    refresh();
}

// One change that is on suffices: off, on, off gives true. No studio or an empty list gives false.
bool BackgroundControls::recordedWithBackground() const
{
    const auto& studio = model_->studio();
    if (!studio)
        return false;
    const auto& changes = studio->timeline().backgrounds;
    return std::any_of(changes.begin(), changes.end(), [](const auto& change) { return change.on; });
}

// The change is applied to a copy of the current look, so fields it does not touch keep their
// values.
void BackgroundControls::store(const std::function<void(LookStyle&)>& change)
{
    LookStyle look = model_->lookStyle();
    change(look);
    // Setting the look carries the edit on once, after the look has changed.
    model_->setLook(look);
}

void BackgroundControls::refresh()
{
    picker_->refresh();
    // This tests the stored kind, not the one the picker was given.
    note_->setHidden(!(model_->lookStyle().background.is<BackgroundKind::Recorded>() && recordedWithBackground()));
}

MotionControls::MotionControls(EditorModel* model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    auto* column = cardColumn(this);
    column->addWidget(new CardTitle(QStringLiteral("Motion"), this));
    picker_ = new MotionPicker(Binding<LookStyle>{ [this] { return model_->lookStyle(); },
                                                   [this](const LookStyle& look) { model_->setLook(look); } },
                               this);
    picker_->setFlags([this] { return bool(model_->studio()); },
                      [this] { return model_->exportKind() == ExportKind::gif; });
    column->addWidget(picker_);
    // The export kind is included because the GIF flag above depends on it.
    for (auto signal : { &EditorModel::lookChanged, &EditorModel::studioChanged, &EditorModel::exportKindChanged })
        connect(model_, signal, picker_, &MotionPicker::refresh);
}

} // namespace kestrine
