#pragma once
// The user's saved looks: named presets (a look and a pointer style), the one marked for new
// recordings and the look new recordings actually get, stored in one JSON file. A plain value:
// each owner keeps its own copy, reads the file with load() and writes it with save().
#include "core/look/Cursor.h"
#include "core/look/Look.h"

#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kestrine {

// A named look with a pointer style.
struct LookPreset {
    QUuid id;
    QString name;
    LookStyle look;
    CursorStyle cursor;

    // {"cursor", "id", "look", "name"}, all required; inside "look" unreadable members fall
    // back to their defaults.
    static LookPreset fromJson(const QJsonValue& json);
    QJsonValue toJson() const;

    friend bool operator==(const LookPreset&, const LookPreset&) = default;
};

struct PresetLibrary {
    std::vector<LookPreset> presets; // in the order they were added
    std::optional<QUuid> defaultID;  // the saved preset marked for new recordings
    std::optional<LookPreset> start; // the look and pointer style new recordings get

    // The built-in look for new recordings, "New recordings" on the wallpaper; its identifier
    // is made once per run, so it is never found among saved presets.
    static const LookPreset& standardStart();
    // The presets file: "presets.json" in the program's Application Support folder.
    static QString standardURL();

    // The saved preset whose id is defaultID, if any.
    std::optional<LookPreset> defaultPreset() const;
    // start, else the default preset, else standardStart().
    LookPreset newRecordings() const;

    // Makes a copy of `preset` named "New recordings" the look of new recordings (an "as
    // recorded" background becomes the current new-recordings background) and marks the
    // preset as default when it is saved, else clears the mark.
    void useForNewRecordings(const LookPreset& preset);
    // Saves `preset`, replacing in place (and keeping the id of) the first saved preset whose
    // name matches without regard to case, else appending it.
    void add(const LookPreset& preset);
    // Deletes every preset with this id; clears defaultID when it was this id. start stays.
    void remove(QUuid id); // by value: callers pass ids of presets in this very list

    // Reads a presets file; a missing, unreadable or damaged file gives the empty library.
    // Writes of PresetsFile asked for before it are made first.
    static PresetLibrary load(const QString& path);
    // Writes the library pretty-printed with sorted keys, atomically, creating the folder.
    // A file already there that does not read as a presets file is first moved aside
    // ("presets.damaged.json", "presets.damaged 2.json", ...) so the user's presets in it
    // are not lost. Throws the file system's or the encoder's error; the old file then stays.
    // Writes of PresetsFile asked for before it are made first, so this one is the last.
    void save(const QString& path) const;

    static PresetLibrary fromJson(const QJsonValue& json);
    QJsonValue toJson() const;

    friend bool operator==(const PresetLibrary&, const PresetLibrary&) = default;
};

} // namespace kestrine
