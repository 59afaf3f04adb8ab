#pragma once

#include "copy/LocalizationBundle.h"
#include "copy/ResourceBundle.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace voicedock {

// Every text of the call panel in the call's language. Texts come from the "Voice" string
// table of "<language>.lproj" in the resources, and fall back one by one to the English table
// and then to the key's own name.
class VoiceCopy {
  public:
    enum class Key {
        title,
        agent,
        you,
        ready,
        connecting,
        muted,
        listening,
        thinking,
        speaking,
        reconnecting,
        microphoneUnavailable,
        disconnected,
        ended,
        captions,
        captionsEmpty,
        captionsLatest,
        mute,
        unmute,
        retry,
        close,
        end,
        microphone,
        systemDefaultMicrophone,
        microphoneSelectionFailed,
    };

  private:
    struct KeyEntry {
        Key key;
        std::string_view rawValue;
    };
    // Each key with its lookup key in the string tables, in the order of the enumeration.
    static constexpr std::array<KeyEntry, 24> keyTable{{
        {Key::title, "title"},
        {Key::agent, "agent"},
        {Key::you, "you"},
        {Key::ready, "ready"},
        {Key::connecting, "connecting"},
        {Key::muted, "muted"},
        {Key::listening, "listening"},
        {Key::thinking, "thinking"},
        {Key::speaking, "speaking"},
        {Key::reconnecting, "reconnecting"},
        {Key::microphoneUnavailable, "microphoneUnavailable"},
        {Key::disconnected, "disconnected"},
        {Key::ended, "ended"},
        {Key::captions, "captions"},
        {Key::captionsEmpty, "captionsEmpty"},
        {Key::captionsLatest, "captionsLatest"},
        {Key::mute, "mute"},
        {Key::unmute, "unmute"},
        {Key::retry, "retry"},
        {Key::close, "close"},
        {Key::end, "end"},
        {Key::microphone, "microphone"},
        {Key::systemDefaultMicrophone, "systemDefaultMicrophone"},
        {Key::microphoneSelectionFailed, "microphoneSelectionFailed"},
    }};
    static_assert(
        [] {
            for (std::size_t i = 0; i < keyTable.size(); ++i) {
                if (keyTable[i].key != static_cast<Key>(i)) {
                    return false;
                }
            }
            return true;
        }(),
        "keyTable lists the keys in the order of the enumeration");
    static_assert(keyTable.back().key == Key::microphoneSelectionFailed,
                  "keyTable ends with the last key");

  public:
    static constexpr std::array<Key, keyTable.size()> allKeys = [] {
        std::array<Key, keyTable.size()> keys{};
        for (std::size_t i = 0; i < keyTable.size(); ++i) {
            keys[i] = keyTable[i].key;
        }
        return keys;
    }();

    // The supported languages; anything else resolves to English.
    static constexpr std::array<std::string_view, 17> languages{
        "en", "it", "fr", "es", "ar", "de", "ru", "zh", "tr",
        "pt", "hi", "vi", "nl", "pl", "ja", "ko", "he",
    };

    static constexpr std::string_view tableName = "Voice";

    // The key's name, which is also its lookup key in the string tables.
    static std::string_view rawValue(Key key);
    static std::optional<Key> keyFrom(std::string_view rawValue);

    // The copy for `locale`, or, without one, for the user's preferred languages as the
    // desktop environment reports them (see preferredLanguages()).
    explicit VoiceCopy(std::optional<std::string_view> locale,
                       const ResourceBundle& bundle = ResourceBundle::main());
    // The same with the preferred languages given.
    VoiceCopy(std::optional<std::string_view> locale,
              const ResourceBundle& bundle,
              std::span<const std::string> preferredLanguages);

    // The first supported language among the candidates: `locale` alone when given, else
    // `preferredLanguages` in order; "en" when none matches.
    static std::string resolveLanguage(std::optional<std::string_view> locale,
                                       std::span<const std::string> preferredLanguages);

    // The localized resources of `language` in `bundle`; nothing when it has none.
    static std::optional<LocalizationBundle> catalogue(std::string_view language,
                                                       const ResourceBundle& bundle);

    const std::string& language() const { return language_; }
    const std::optional<LocalizationBundle>& catalogue() const { return catalogue_; }
    const std::optional<LocalizationBundle>& english() const { return english_; }

    std::string text(Key key) const;
    bool isRightToLeft() const;

    friend bool operator==(const VoiceCopy&, const VoiceCopy&) = default;

  private:
    std::string language_;
    std::optional<LocalizationBundle> catalogue_;
    std::optional<LocalizationBundle> english_;
};

}  // namespace voicedock
