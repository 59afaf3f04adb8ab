/*
 * Rewrites an offer so that each bundle-only section of its BUNDLE group carries the port of the
 * group's first section. bundledMids reads the first session-level BUNDLE group, sectionWithMid
 * finds a section by its mid, and dropBundleOnly strips the attribute. A section takes the tag's
 * port only if it had bundle-only and port 0.
 */
#include "peer/gst/SdpBundleGroup.h"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock::gst {
namespace {

constexpr std::string_view kBundleOnly = "bundle-only";

// The mids of the session's BUNDLE group, the tag first; empty without one.
std::vector<std::string> bundledMids(const GstSDPMessage* sdp) {
    for (guint a = 0; a < gst_sdp_message_attributes_len(sdp); ++a) {
        const GstSDPAttribute* attribute = gst_sdp_message_get_attribute(sdp, a);
        if (!attribute->key || std::string_view(attribute->key) != "group" || !attribute->value) {
            continue;
        }
        // Whitespace splits the value: "BUNDLE 0 1 2" gives semantics BUNDLE and mids 0, 1 and 2.
        // Groups with other semantics are skipped and the search goes on.
        std::istringstream words{std::string(attribute->value)};
        std::string semantics;
        words >> semantics;
        if (semantics != "BUNDLE") {
            continue;
        }
        std::vector<std::string> mids;
        for (std::string mid; words >> mid;) {
            mids.push_back(mid);
        }
        return mids;
    }
    return {};
}

// Returns the first section whose mid matches, or nullptr when a grouped mid has no section.
GstSDPMedia* sectionWithMid(GstSDPMessage* sdp, const std::string& mid) {
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
        const gchar* value = gst_sdp_media_get_attribute_val(media, "mid");
        if (value && mid == value) {
            return media;
        }
    }
    return nullptr;
}

// Removes every "bundle-only" attribute; true when there was one.
bool dropBundleOnly(GstSDPMedia* media) {
    bool dropped = false;
    // Walks backwards so that removing index a-1 does not shift indices still to be visited.
    for (guint a = gst_sdp_media_attributes_len(media); a > 0; --a) {
        const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a - 1);
        if (attribute->key && std::string_view(attribute->key) == kBundleOnly) {
            gst_sdp_media_remove_attribute(media, a - 1);
            dropped = true;
        }
    }
    return dropped;
}

}  // namespace

void openBundledSections(GstSDPMessage* sdp) {
    const std::vector<std::string> mids = bundledMids(sdp);
    if (mids.empty()) {
        return;
    }
    const GstSDPMedia* tag = sectionWithMid(sdp, mids.front());
    // A missing tag section or one with port 0 has no port to lend, so the offer stays unchanged.
    if (!tag || gst_sdp_media_get_port(tag) == 0) {
        return;  // no usable port to share
    }
    const guint port = gst_sdp_media_get_port(tag);
    for (const std::string& mid : mids) {
        GstSDPMedia* media = sectionWithMid(sdp, mid);
        // dropBundleOnly runs before the port test, so the attribute is stripped even from a
        // section that already has a port. For example, with a tag on port 9, a bundle-only
        // section on port 0 gets port 9.
        if (media && dropBundleOnly(media) && gst_sdp_media_get_port(media) == 0) {
            gst_sdp_media_set_port_info(media, port, 0);
        }
    }
}

}  // namespace voicedock::gst
