/*
 * Turns text into mono 16-bit speech with libespeak-ng and records the sample at which each word
 * of the text is heard. Both public calls take one process-wide mutex before touching the library,
 * which keeps global state. startLibrary sets the library up once, on first use, and keeps its
 * sample rate. speak hands a Collected record to espeak_Synth as user data. The synchronous
 * callback collect fills that record with samples and word marks, which are then paired in order
 * with the words cut from the text.
 */
#include "SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>

namespace voicedock::sim {
namespace {

constexpr int kWordsPerMinute = 165;

// A function-local static, so the mutex exists before its first use from any thread.
std::mutex& libraryLock() {
    static std::mutex lock;
    return lock;
}

// The words of `text` at its ASCII spaces (UTF-8 never has that byte inside a character).
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = text.find_first_not_of(' ');
    if (start != 0 && !text.empty()) {
        words.push_back(text.substr(0, start == std::string::npos ? text.size() : start));
    }
    while (start != std::string::npos && start < text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t next =
            space == std::string::npos ? std::string::npos : text.find_first_not_of(' ', space);
        words.push_back(
            text.substr(start, next == std::string::npos ? std::string::npos : next - start));
        start = next;
    }
    return words;
}

struct Collected {
    int rate = 0;
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> wordEvents;
};

// Runs inside espeak_Synth with the Collected given as user data. Word positions come in
// milliseconds and become sample indices: at 22050 Hz a word at 500 ms starts at 500 * 22050 /
// 1000 = 11025. Returning 0 lets synthesis continue.
int collect(short* wave, int count, espeak_EVENT* events) {
    auto* collected = static_cast<Collected*>(events ? events->user_data : nullptr);
    if (!collected) {
        return 0;
    }
    if (wave && count > 0) {
        collected->samples.insert(collected->samples.end(), wave, wave + count);
    }
    for (espeak_EVENT* event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type == espeakEVENT_WORD) {
            collected->wordEvents.push_back(static_cast<std::size_t>(event->audio_position) *
                                            static_cast<std::size_t>(collected->rate) / 1000);
        }
    }
    return 0;
}

int startLibrary() {
    // Initialised once, under the static's own guard; a failed setup is kept as 0 too, so later
    // calls fail at once without retrying.
    static const int rate = [] {
        const int sampleRate =
            espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (sampleRate <= 0 || espeak_SetVoiceByName("en") != EE_OK) {
            return 0;
        }
        espeak_SetSynthCallback(collect);
        espeak_SetParameter(espeakRATE, kWordsPerMinute, 0);
        return sampleRate;
    }();
    return rate;
}

}  // namespace

int SpeechSynthesizer::rate() {
    std::lock_guard lock(libraryLock());
    return startLibrary();
}

std::optional<SpokenText> SpeechSynthesizer::speak(const std::string& text) {
    std::lock_guard lock(libraryLock());
    Collected collected{.rate = startLibrary()};
    if (collected.rate == 0) {
        return std::nullopt;
    }
    // The size counts the terminating NUL. &collected is the user data that collect receives for
    // every block of this call.
    if (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     &collected) != EE_OK) {
        return std::nullopt;
    }
    SpokenText spoken{.rate = collected.rate, .samples = std::move(collected.samples)};
    spoken.words = wordsOf(text);
    // The synthesizer's word events in order; words it did not mark share the last mark, so
    // the transcript never runs ahead of the audio.
    std::size_t last = 0;
    // Marks are clipped to the sample count and never go back: three words with marks at 0 and
    // 8000 start at 0, 8000 and 8000.
    for (std::size_t i = 0; i < spoken.words.size(); ++i) {
        if (i < collected.wordEvents.size()) {
            last = std::max(last, std::min(collected.wordEvents[i], spoken.samples.size()));
        }
        spoken.wordStarts.push_back(last);
    }
    return spoken;
}

}  // namespace voicedock::sim
