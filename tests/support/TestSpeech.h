#pragma once
// Speech made at test time: espeak-ng says a text and ffmpeg turns it into 16 kHz mono 16-bit
// samples, the form the speech recogniser takes.
#include <QString>

#include <cstdint>
#include <vector>

namespace kestrine::test {

// Throws std::runtime_error when espeak-ng or ffmpeg fails.
std::vector<std::int16_t> spokenSamples(const QString& text, int wordsPerMinute = 140);

// `seconds` of digital silence at 16 kHz.
std::vector<std::int16_t> silentSamples(double seconds);

} // namespace kestrine::test
