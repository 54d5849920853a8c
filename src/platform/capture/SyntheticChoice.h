#pragma once
// Which capture devices are synthetic, from KESTRINE_SYNTHETIC_DEVICES: "1" makes every kind
// synthetic; a comma list of the words camera, microphone, screen (displays, windows and the
// pointer), audio (the computer's sound) and device (attached devices) makes only those
// synthetic; unset or empty, every device is real. An unknown word is ignored.
#include <QString>
#include <QStringList>

namespace kestrine::platform::capture {

struct SyntheticChoice {
    bool camera = false;
    bool microphone = false;
    bool screen = false;
    bool audio = false;
    bool device = false;

    static SyntheticChoice all() { return {true, true, true, true, true}; }
    // The choice a value of the variable makes; the words it did not know go to `unknownWords`.
    static SyntheticChoice parse(const QString& value, QStringList* unknownWords = nullptr);
    // The choice of this process: the variable is read once, on first use, and each unknown
    // word is logged then.
    static const SyntheticChoice& current();

    friend bool operator==(const SyntheticChoice&, const SyntheticChoice&) = default;
};

} // namespace kestrine::platform::capture
