/*
 * Accepts a token only if it is non-empty, within the byte limit and free of every listed
 * line-break sequence.
 */
#include "host/AccessToken.h"

#include <algorithm>
#include <array>

namespace voicedock {

bool isUsableAccessToken(std::string_view token) {
    static constexpr std::array<std::string_view, 7> kLineBreaks{
        "\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    return !token.empty() && token.size() <= kAccessTokenMaxBytes &&
           std::none_of(kLineBreaks.begin(), kLineBreaks.end(),
                        [token](std::string_view lineBreak) {
                            // This is a substring search, so a multi-byte sequence is caught
                            // wherever it lies.
                            return token.find(lineBreak) != std::string_view::npos;
                        });
}

}  // namespace voicedock
