/*
 * Decodes the host's dock JSON and checks the rectangle. Decoding takes any numbers, so callers
 * call valid() themselves.
 */
#include "host/DockRect.h"

#include "base/JSONMembers.h"

namespace voicedock {

// For a viewport 800 wide with left at 100, a width of 701 passes (801 ≤ 801) and a width of 702
// fails.
bool DockRect::valid() const {
    // Written so that every comparison with a NaN makes the dock invalid.
    return left >= 0 && top >= 0 && width > 0 && height > 0 && viewportWidth > 0 &&
           viewportHeight > 0 && viewportWidth + 1 >= left + width &&
           viewportHeight + 1 >= top + height;
}

std::optional<DockRect> DockRect::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    // Every read runs even after an earlier one failed; the reader gathers the failures in ok,
    // which is checked once at the end.
    json_members::Reader reader{json};
    DockRect dock;
    dock.left = reader.requiredNumber("left");
    dock.top = reader.requiredNumber("top");
    dock.width = reader.requiredNumber("width");
    dock.height = reader.requiredNumber("height");
    dock.viewportWidth = reader.requiredNumber("viewportWidth");
    dock.viewportHeight = reader.requiredNumber("viewportHeight");
    // A malformed chrome rejects the whole dock at once, while a null chrome reads as absent.
    if (const nlohmann::json* chrome = reader.optionalMember("chrome")) {
        dock.chrome = VoiceDockChrome::fromJSON(*chrome);
        if (!dock.chrome) {
            return std::nullopt;
        }
    }
    dock.blocked = reader.requiredBool("blocked");
    dock.locale = reader.optionalString("locale");
    dock.appearance = reader.optionalString("appearance");
    if (!reader.ok) {
        return std::nullopt;
    }
    return dock;
}

std::optional<DockLaunch> DockLaunch::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    // Only the nested "dock" member is read; other members of the launch object are left alone
    // here.
    const nlohmann::json* member = json_members::member(json, "dock");
    if (!member) {
        return std::nullopt;
    }
    auto dock = DockRect::fromJSON(*member);
    if (!dock) {
        return std::nullopt;
    }
    return DockLaunch{std::move(*dock)};
}

}  // namespace voicedock
