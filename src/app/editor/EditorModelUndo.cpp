// Undo and redo of whole edit states: a step is committed 0.35 s after the last change, so a
// drag or a burst of keys is one step; undo and redo write a stored state back.
#include "app/editor/EditorModel.h"

namespace kestrine {

void EditorModel::scheduleUndoCommit()
{
    if (applyingSnapshot_ || restoringEdits_ || !(duration_ > 0))
        return;
    undoCommit_.reset();
    undoCommit_ = services_->clock->after(undoDelay, [this] { commitUndo(); });
}

void EditorModel::commitUndo()
{
    EditSnapshot now = snapshot();
    if (!committed_) {
        committed_ = std::move(now);
        return;
    }
    if (!(*committed_ == now))
        history_.record(*committed_);
    committed_ = std::move(now);
    publishHistory();
}

void EditorModel::publishHistory()
{
    setCanUndo(history_.canUndo());
    setCanRedo(history_.canRedo());
}

void EditorModel::undo() { step(true); }

void EditorModel::redo() { step(false); }

void EditorModel::step(bool back)
{
    // A change of less than the delay ago becomes its own step first.
    undoCommit_.reset();
    commitUndo();
    const EditSnapshot current = snapshot();
    std::optional<EditSnapshot> state = back ? history_.undo(current) : history_.redo(current);
    if (!state)
        return;
    apply(*state);
}

void EditorModel::apply(const EditSnapshot& state)
{
    batch_.emplace();
    applyingSnapshot_ = true;
    setTrimStart(state.trimStart);
    setTrimEnd(state.trimEnd);
    setCuts(state.cuts);
    setSpeeds(state.speeds);
    setSplits(state.splits);
    setZooms(state.zooms);
    setBlurs(state.blurs);
    setHiddenCursor(state.hiddenCursor);
    setLook(state.look);
    setCursor(state.cursor);
    setCrop(state.crop);
    setMicVolume(state.micVolume);
    setSystemVolume(state.systemVolume);
    setFormat(state.format);
    setStyle(state.style);
    setCropPosition(state.cropPosition);
    setSelectedPart(std::nullopt);
    setSelectedCutID(std::nullopt);
    setSelectedSpeedID(std::nullopt);
    setSelectedZoomID(std::nullopt);
    setSelectedBlurID(std::nullopt);
    setSelectedHiddenID(std::nullopt);
    applyingSnapshot_ = false;
    committed_ = state;
    publishHistory();
    updatePreview();
    endBatch();
}

void EditorModel::startUndoHistory()
{
    undoCommit_.reset();
    history_ = UndoHistory<EditSnapshot>(historyLimit);
    committed_ = snapshot();
    setCanUndo(false);
    setCanRedo(false);
}

} // namespace kestrine
