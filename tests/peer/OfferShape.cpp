/*
 * Parses an SDP offer with GStreamer's SDP library and returns one readable string for each way it
 * departs from a browser's max-bundle offer. The session's group attribute must start with BUNDLE,
 * and its remaining words are the bundled mids. Each media section is then checked for port 0, the
 * bundle-only flag, and a mid missing from that list. An offer that does not parse yields a single
 * fault, and nothing else is checked.
 */
#include "peer/OfferShape.h"

#include "peer/gst/GLibPointers.h"

#include <gst/sdp/sdp.h>

#include <algorithm>
#include <sstream>

namespace voicedock::peer::testing {
namespace {

// Flag attributes ("a=bundle-only") have no value to look up.
bool hasAttribute(const GstSDPMedia* media, const std::string& key) {
    for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
        const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
        if (attribute->key && key == attribute->key) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> unlikeABrowserOffer(const std::string& sdp) {
    GstSDPMessage* parsed = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &parsed) != GST_SDP_OK) {
        // Wrapping whatever the parser left behind frees it on this early return too.
        const gst::GUniquePtr<GstSDPMessage> unusable(parsed);
        return {"the offer does not parse"};
    }
    const gst::GUniquePtr<GstSDPMessage> message(parsed);
    std::vector<std::string> bundled;
    std::vector<std::string> faults;
    const gchar* group = gst_sdp_message_get_attribute_val(message.get(), "group");
    // With no group attribute the stream is empty, so semantics stays empty, "no BUNDLE group" is
    // reported, and every section later also reports that it is not in the group.
    std::istringstream words{std::string(group ? group : "")};
    std::string semantics;
    words >> semantics;
    if (semantics != "BUNDLE") {
        faults.push_back("no BUNDLE group");
    }
    for (std::string mid; words >> mid;) {
        bundled.push_back(mid);
    }
    for (guint m = 0; m < gst_sdp_message_medias_len(message.get()); ++m) {
        const GstSDPMedia* media = gst_sdp_message_get_media(message.get(), m);
        const std::string name = "section " + std::to_string(m) + " (" +
                                 std::string(gst_sdp_media_get_media(media)) + ")";
        if (gst_sdp_media_get_port(media) == 0) {
            faults.push_back(name + " has port 0");
        }
        if (hasAttribute(media, "bundle-only")) {
            faults.push_back(name + " is bundle-only");
        }
        const gchar* mid = gst_sdp_media_get_attribute_val(media, "mid");
        if (!mid || std::find(bundled.begin(), bundled.end(), mid) == bundled.end()) {
            faults.push_back(name + " is not in the BUNDLE group");
        }
    }
    return faults;
}

}  // namespace voicedock::peer::testing
