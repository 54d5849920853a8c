// The look and pointer style in effect, and the saved looks: which one is current, applying,
// saving, choosing for new recordings and deleting them. The editor's copy of the saved looks
// is written whole after each change, over whatever the file holds by then.
#include "app/editor/EditorModel.h"

#include "platform/log/AppLog.h"

namespace kestrine {

LookStyle EditorModel::lookStyle() const { return look_ ? *look_ : LookStyle{}; }

CursorStyle EditorModel::cursorStyle() const
{
    if (cursor_)
        return *cursor_;
    if (studio_)
        return studio_->recordedCursorStyle();
    return CursorStyle{};
}

std::optional<LookPreset> EditorModel::currentPreset() const
{
    const LookStyle look = lookStyle();
    const bool drawn = drawsCursor();
    const CursorStyle cursor = cursorStyle();
    for (const LookPreset& preset : presets_.presets)
        if (preset.look == look && (!drawn || preset.cursor == cursor))
            return preset;
    return std::nullopt;
}

void EditorModel::applyPreset(const LookPreset& preset)
{
    setLook(preset.look);
    // A pointer that is part of the picture has no style to take.
    if (drawsCursor())
        setCursor(preset.cursor);
}

void EditorModel::savePreset(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    PresetLibrary library = presets_;
    library.add(LookPreset{QUuid::createUuid(), trimmed, lookStyle(), cursorStyle()});
    setPresets(std::move(library));
    writePresets();
}

void EditorModel::useForNewRecordings()
{
    const LookPreset chosen = currentPreset().value_or(
        LookPreset{QUuid::createUuid(), QStringLiteral("New recordings"), lookStyle(), cursorStyle()});
    PresetLibrary library = presets_;
    library.useForNewRecordings(chosen);
    setPresets(std::move(library));
    writePresets();
}

void EditorModel::deletePreset(QUuid id)
{
    PresetLibrary library = presets_;
    library.remove(id);
    setPresets(std::move(library));
    writePresets();
}

void EditorModel::writePresets()
{
    // A failure leaves the change in this copy; it goes with the next write that succeeds.
    try {
        services_->savePresets(presets_);
        presetsSaveFailures_.succeeded();
    } catch (const std::exception& e) {
        presetsSaveFailures_.failed(EditorWork::describe(e));
    }
}

} // namespace kestrine
