/*
 * Picks a canned reply for recognised speech. A request for the time gets the local clock.
 * Otherwise the reply comes from the first rule whose word starts a word of the input, and if none
 * does, the text is echoed back.
 */
#include "LiveAgent.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string_view>

namespace voicedock::sim {
namespace {

struct Rule {
    std::string_view word;
    std::string_view answer;
};

// First match wins; the recogniser gives lower-case English words.
constexpr Rule kRules[] = {
    {"hello", "Hello! It is good to hear you. What can I do for you?"},
    {"hi", "Hi there! What can I do for you?"},
    {"name", "I am the voice of this demo, running on your own machine."},
    {"weather", "I cannot see the sky from here, but I hope it is a nice day."},
    {"help", "I can listen and answer. Try asking me the time."},
    {"thank", "You are welcome."},
    {"bye", "Goodbye! Close the panel whenever you like."},
};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string LiveAgent::answer(const std::string& heard) {
    // Padding with spaces lets " time " match only a whole word and " " + word match only at a
    // word start. For example, "thanks a lot" hits the "thank" rule, while "this" does not hit
    // "hi", because " hi" never occurs in " this ".
    const std::string words = " " + lowered(heard) + " ";
    if (words.find(" time ") != std::string::npos) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[64];
        std::strftime(text, sizeof text, "It is %H:%M.", &local);
        return text;
    }
    for (const Rule& rule : kRules) {
        if (words.find(" " + std::string(rule.word)) != std::string::npos) {
            return std::string(rule.answer);
        }
    }
    return "I heard: " + heard + ".";
}

}  // namespace voicedock::sim
