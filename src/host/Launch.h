#pragma once

#include "host/DockRect.h"
#include "host/VoiceGrant.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace voicedock {

// What the host's first line gives the helper.
struct Launch {
    static constexpr std::size_t kMaxLineBytes = 524288;

    VoiceGrant grant;
    DockRect dock;

    // The grant and the dock of one launch line, both decoded and valid; nothing when the
    // line is to be refused.
    static std::optional<Launch> decode(std::string_view line);

    friend bool operator==(const Launch&, const Launch&) = default;
};

}  // namespace voicedock
