#pragma once
// Groups recognised words into caption cues, finds the cue showing at a time, and writes cues
// as SubRip text. Pure functions.
#include "core/render/Caption.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrine::CaptionBuilder {

// Cues of consecutive words (in time order). A cue ends before a pause longer than
// pauseBreak, before its text would pass maxChars characters, when it holds maxWords words,
// before it would last past maxDuration, and after a word ending in ".", "!" or "?". Every
// cue then shows at least minDuration, and one ending less than 0.3 s before the next runs
// up to it. Words whose text is only white space are left out.
std::vector<Caption> group(const std::vector<CaptionWord>& words, int maxChars, int maxWords, double maxDuration,
                           double pauseBreak, double minDuration);

// The first cue with start <= t < end.
std::optional<Caption> active(const std::vector<Caption>& captions, double t);

// The cues as SubRip text, numbered from 1, their times moved back by `offset` (times before
// it written as zero). Empty for no cues.
QString srt(const std::vector<Caption>& captions, double offset);

} // namespace kestrine::CaptionBuilder
