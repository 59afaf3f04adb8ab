#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::sim {

// Text spoken by the synthesizer: mono 16-bit samples, and where each word of the text begins.
struct SpokenText {
    int rate = 0;
    std::vector<std::int16_t> samples;
    // The text cut into words, each with the spaces that follow it; joined, they are the text.
    std::vector<std::string> words;
    // For each word, the sample at which it is heard.
    std::vector<std::size_t> wordStarts;

    bool operator==(const SpokenText&) const = default;
};

// Speech from libespeak-ng. The library keeps one global state: calls from several threads
// take turns.
class SpeechSynthesizer {
  public:
    // The rate of every SpokenText; 0 when the library cannot start.
    static int rate();
    // Nothing when the library cannot start or speak.
    static std::optional<SpokenText> speak(const std::string& text);
};

}  // namespace voicedock::sim
