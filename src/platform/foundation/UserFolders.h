#pragma once
// The user's standard folders, as XDG defines them: each call only builds the path, never creates a folder.
#include <QString>

namespace kestrine::platform::UserFolders {

// The user's videos folder.
QString movies();
// XDG data home + "/Kestrine".
QString applicationSupport();
// XDG cache home + "/Kestrine".
QString caches();
// XDG state home + "/Kestrine": $XDG_STATE_HOME when set and absolute, else ~/.local/state.
QString logs();
// XDG config home itself, where the settings files lie beside other programs' ones.
QString preferences();

} // namespace kestrine::platform::UserFolders
