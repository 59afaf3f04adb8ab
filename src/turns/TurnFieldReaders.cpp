/*
 * Validates the values the turn engine takes from provider events. Identifiers must be short
 * printable ASCII. Transcripts must be well-formed UTF-8 free of control and format characters,
 * and must not open with a slash command. The function call must be the only function_call item of
 * a response. Each accepted value is a view into the JSON's own string, so the JSON must outlive
 * it.
 */
#include "turns/TurnFieldReaders.h"

#include "base/GraphemeClusters.h"
#include "base/JSONMembers.h"
#include "base/UnicodeWhitespace.h"
#include "base/Utf8Text.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace voicedock::turn_fields {

namespace {

using json_members::text;
using json_members::textMember;

// Walks the code points of well-formed UTF-8; false on the first ill-formed sequence or as
// soon as `visit` answers false.
template <typename Visitor>
bool forEachCodePoint(std::string_view utf8, Visitor visit) {
    // U8_NEXT advances `i` past one sequence and sets `c` negative when it is ill-formed.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !visit(c)) {
            return false;
        }
    }
    return true;
}

bool isControlOrFormat(UChar32 c) {
    const auto category = u_charType(c);
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

// Characters that may open a quoted or bracketed slash command.
bool isOpeningMark(UChar32 c) {
    return c == U'"' || c == U'\'' || c == U'`' || c == U'(' || c == U'[' || c == U'{';
}

std::optional<std::string> normalizedKC(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // The instance belongs to ICU and is not deleted here.
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized, static_cast<int32_t>(utf8.size()));
    nfkc->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink,
                        nullptr, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return normalized;
}

// A slash in the first position makes the utterance read as a command, however it is
// quoted, bracketed or written (full-width forms fold to U+002F under NFKC).
constexpr std::array<std::string_view, 3> kSlashes{"/", "\u2215", "\u2044"};

}  // namespace

std::optional<std::string_view> identifier(const nlohmann::json* value) {
    const std::string* id = text(value);
    if (!id || id->empty() || id->size() > kIdentifierMaxBytes) {
        return std::nullopt;
    }
    const bool printable =
        std::all_of(id->begin(), id->end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
    return printable ? std::optional<std::string_view>(*id) : std::nullopt;
}

std::optional<std::string_view> transcript(const nlohmann::json* value) {
    const std::string* received = text(value);
    if (!received || received->size() > kTranscriptMaxBytes) {
        return std::nullopt;
    }
    const std::string_view trimmed = trimUnicodeWhitespace(*received);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // Also fails on ill-formed UTF-8, since the walk stops there.
    if (!forEachCodePoint(trimmed, [](UChar32 c) { return !isControlOrFormat(c); })) {
        return std::nullopt;
    }
    // Normalization and the trims serve only the slash test; the value returned is the received
    // text, surrounding whitespace included.
    const std::optional<std::string> normalized = normalizedKC(trimmed);
    if (!normalized) {
        return std::nullopt;
    }
    // Example: `  ("／help` normalizes to `  ("/help`, and dropping the leading whitespace and
    // opening marks leaves `/help`, which is refused.
    const std::string_view core = trimCharacters(*normalized, [](UChar32 c) {
        return c >= 0 && (isUnicodeWhitespace(static_cast<char32_t>(c)) || isOpeningMark(c));
    });
    for (const std::string_view slash : kSlashes) {
        // The slash must be a whole grapheme cluster: a slash followed by a combining mark forms a
        // longer cluster and is not taken as a command.
        if (core.starts_with(slash) && leadingGraphemeClusters(core, 1) == slash) {
            return std::nullopt;
        }
    }
    return std::string_view(*received);
}

std::optional<std::string_view> functionCall(const nlohmann::json& outputItems) {
    if (!outputItems.is_array()) {
        return std::nullopt;
    }
    const nlohmann::json* call = nullptr;
    for (const auto& item : outputItems) {
        const std::string* type = textMember(item, "type");
        if (type && *type == "function_call") {
            // A second function_call item makes the response yield no call.
            if (call) {
                return std::nullopt;
            }
            call = &item;
        }
    }
    if (!call) {
        return std::nullopt;
    }
    const std::string* name = textMember(*call, "name");
    const std::string* status = textMember(*call, "status");
    if (!name || *name != kFunctionName || !status || *status != "completed") {
        return std::nullopt;
    }
    const std::string* arguments = textMember(*call, "arguments");
    if (!arguments || arguments->size() > kArgumentsMaxBytes) {
        return std::nullopt;
    }
    // Parsing without exceptions yields a discarded value on bad JSON, which is not an object.
    const auto parsed = nlohmann::json::parse(*arguments, nullptr, /*allow_exceptions=*/false);
    // The arguments must be an empty object such as `{}`; any member refuses the call.
    if (!parsed.is_object() || !parsed.empty()) {
        return std::nullopt;
    }
    // A missing call_id becomes null, which `identifier` refuses.
    const auto callID = call->find("call_id");
    return identifier(callID == call->end() ? nullptr : &*callID);
}

}  // namespace voicedock::turn_fields
