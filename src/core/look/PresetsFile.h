#pragma once
// Writes of a presets file off the caller's thread, for owners that write on every slider step.
// One writer thread writes them in order; a write still waiting when a newer one of the same file
// comes is dropped, since the newer holds all of it, so the last one asked for is always the one
// on disk. PresetLibrary::load and save wait for the writes asked for before them, and the writes
// still to make are made at exit().
#include "core/look/Presets.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrine::PresetsFile {

// Returns at once. `done` runs on the writer thread after the write, with the failure's text or
// none; a dropped write never calls it.
void saveLater(const QString& path, PresetLibrary library,
               std::function<void(const std::optional<QString>& failure)> done = {});
// Waits until every write asked for so far is made or has failed. On the writer thread itself it
// returns at once.
void flush();

} // namespace kestrine::PresetsFile
