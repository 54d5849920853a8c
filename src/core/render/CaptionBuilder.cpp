/*
 * Cuts a list of timed words into caption cues and turns cues into subtitle text. Grouping takes
 * two passes: the first collects words in a pending list and closes it whenever the next word must
 * not join, the second settles each cue's end from the start of its successor. Lookup and SubRip
 * output then work on the finished cues and keep no state.
 */
#include "core/render/CaptionBuilder.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrine::CaptionBuilder {

namespace {

// Characters as a reader counts them: grapheme clusters, so "é" written as e + accent is one.
qsizetype characterCount(const QString& text)
{
    // The finder starts at position 0 and returns -1 once past the end, so empty text counts as 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool endsSentence(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Looks at the very last character only: a word ending in a closing quote or a space after its
    // full stop does not count.
    const QChar last = text.back();
    return last == QLatin1Char('.') || last == QLatin1Char('!') || last == QLatin1Char('?');
}

QString joined(const std::vector<CaptionWord>& words)
{
    QString text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += words[i].text;
    }
    return text;
}

// "HH:MM:SS,mmm" of t − offset; times before the offset are zero.
QString stamp(double t, double offset)
{
    // std::max returns its first argument when the comparison is false, so a time that is not a
    // number survives to the test below.
    const double raw = std::round(std::max(t - offset, 0.0) * 1000);
    // A time that is not a number is written as zero; an absurdly large one is pinned.
    const double limit = 1.0e15;
    // Pinned before the cast, because converting a double beyond the integer's range is undefined.
    // For 3661.5 s, ms is 3661500, giving 1 h, 61 - 60 = 1 min and 3661 - 3660 = 1 s:
    // "01:01:01,500".
    const std::int64_t ms = raw == raw ? std::int64_t(std::min(raw, limit)) : 0;
    const std::int64_t hours = ms / 3'600'000;
    const std::int64_t minutes = ms / 60'000 - hours * 60;
    const std::int64_t seconds = ms / 1000 - (ms / 60'000) * 60;
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(seconds),
                             static_cast<long long>(ms % 1000));
}

} // namespace

std::vector<Caption> group(const std::vector<CaptionWord>& words, int maxChars, int maxWords, double maxDuration,
                           double pauseBreak, double minDuration)
{
    std::vector<Caption> captions;
    std::vector<CaptionWord> pending;
    // Needs at least one pending word, since it reads the first and the last; both callers check.
    auto finish = [&] {
        captions.push_back(Caption{pending.front().start, pending.back().end, joined(pending)});
        pending.clear();
    };

    for (const CaptionWord& word : words) {
        if (word.text.trimmed().isEmpty())
            continue;
        // The limits are tested only against words already pending, so a single word longer than
        // maxChars still gets a cue of its own.
        if (!pending.empty()) {
            const CaptionWord& first = pending.front();
            const CaptionWord& last = pending.back();
            const bool pause = word.start - last.end > pauseBreak;
            // Counts the joining space too: with maxChars 10, "Hello" and "world" make 11 and are
            // split.
            const bool tooLong = characterCount(joined(pending) + QLatin1Char(' ') + word.text) > maxChars;
            const bool full = qsizetype(pending.size()) >= maxWords;
            const bool tooSlow = word.end - first.start > maxDuration;
            // The sentence test is on the previous word, which keeps the punctuated word in the
            // cue it ends.
            if (pause || tooLong || full || tooSlow || endsSentence(last.text))
                finish();
        }
        pending.push_back(word);
    }
    if (!pending.empty())
        finish();

    for (std::size_t i = 0; i < captions.size(); ++i) {
        // After the last cue comes infinity, so its end is never stretched to a successor.
        const double next = i + 1 < captions.size() ? captions[i + 1].start : std::numeric_limits<double>::infinity();
        const double e = std::max(captions[i].end, captions[i].start + minDuration);
        // The difference is negative when the minimum duration runs into the next cue, and the end
        // is then pulled back to that start. For a cue from 2.0 to 2.4 with minDuration 1, e is
        // 3.0: a next start of 3.2 gives 3.2, one of 2.7 gives 2.7, one of 4.0 leaves 3.0.
        captions[i].end = next - e < 0.3 ? next : e;
    }
    return captions;
}

std::optional<Caption> active(const std::vector<Caption>& captions, double t)
{
    for (const Caption& caption : captions) {
        if (caption.start <= t && t < caption.end)
            return caption;
    }
    return std::nullopt;
}

QString srt(const std::vector<Caption>& captions, double offset)
{
    QString text;
    // Every cue ends its own last line, so the extra newline before each later one makes the blank
    // line that separates SubRip entries.
    for (std::size_t i = 0; i < captions.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += QString::number(i + 1) + QLatin1Char('\n') + stamp(captions[i].start, offset)
            + QStringLiteral(" --> ") + stamp(captions[i].end, offset) + QLatin1Char('\n') + captions[i].text
            + QLatin1Char('\n');
    }
    return text;
}

} // namespace kestrine::CaptionBuilder
