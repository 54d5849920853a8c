#pragma once
// Pictures of the program's windows over the user's own material, made without showing anything
// on a display: the recorder window's library page over the real recordings and screenshots
// folders, and the editor window over a real movie, optionally after a few editor actions chosen
// by environment variables. Main thread only.
#include "app/editor/EditorModel.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrine::Screenshots {

// Lists the default recordings and screenshots folders for 20 s of event loop, takes the search
// text from "KESTRINE_RENDER_QUERY" when that is set (also when empty) and writes the recorder
// window on its library page at 1280 × 900 points. True when the picture was written.
bool renderRealLibrary(const QString& path);

// Opens `movie` in the editor, drives the actions the "KESTRINE_RENDER_…" variables ask for,
// writes the editor window at 1100 points wide and prints "editor: studio=… zooms=… aim=…".
// A movie that has no duration when its load wait ends gets "not loaded: <movie>" and no
// picture. True when the picture was written.
bool renderEditor(const QString& movie, const QString& path);

// "idle", "scanning(0.5)", "done(2)", "failed(\"message\")".
QString scanStateText(const EditorModel::ScanState& state);
// ["Email 1.0–3.5", "- 2.0–4.0"]: each blur's kind of text ("-" for one added by hand) and its
// times with one decimal.
QString blurListText(const std::vector<BlurRegion>& blurs);
// A setting's number: the whole text one C-locale number; none for no text or anything else.
std::optional<double> settingNumber(const std::optional<QString>& text);
// The picture's height in points from its setting: 700 without one, or for a number that is not
// finite or lies outside 100 … 4000.
double pictureHeight(const std::optional<QString>& text);

} // namespace kestrine::Screenshots
