/*
 * Writes the call's stream and track ids into the msid labels of an SDP's audio sections, and
 * tells whether any audio section is rejected. labelAudioTrack replaces the media-level msid
 * attributes and the msid part of ssrc attributes in place, then adds an msid to any audio section
 * that had none.
 */
#include "peer/gst/SdpTrackLabel.h"

#include <cstring>
#include <string_view>

namespace voicedock::gst {

void labelAudioTrack(GstSDPMessage* sdp, const std::string& streamID, const std::string& trackID) {
    // For example, stream "s1" and track "t1" give "s1 t1".
    const std::string msid = streamID + " " + trackID;
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
        const gchar* kind = gst_sdp_media_get_media(media);
        if (!kind || std::strcmp(kind, "audio") != 0) {
            continue;
        }
        bool hasMsid = false;
        // Replacing attribute a keeps the count unchanged, so the loop visits each original
        // attribute exactly once.
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
            const std::string_view key = attribute->key ? attribute->key : "";
            const std::string_view value = attribute->value ? attribute->value : "";
            if (key == "msid") {
                hasMsid = true;
                GstSDPAttribute replaced;
                gst_sdp_attribute_set(&replaced, "msid", msid.c_str());
                gst_sdp_media_replace_attribute(media, a, &replaced);
                continue;
            }
            // "<ssrc> msid:<stream> <track>"
            const auto space = value.find(' ');
            // Only ssrc values of the form "<ssrc> msid:..." change. "1234 msid:a b" becomes "1234
            // msid:s1 t1", while "1234 cname:x" is left alone.
            if (key != "ssrc" || space == std::string_view::npos ||
                value.substr(space + 1).rfind("msid:", 0) != 0) {
                continue;
            }
            const std::string relabelled = std::string(value.substr(0, space)) + " msid:" + msid;
            GstSDPAttribute replaced;
            gst_sdp_attribute_set(&replaced, "ssrc", relabelled.c_str());
            gst_sdp_media_replace_attribute(media, a, &replaced);
        }
        // Every audio section ends up with an msid, appended when none existed before.
        if (!hasMsid) {
            gst_sdp_media_add_attribute(media, "msid", msid.c_str());
        }
    }
}

// True at the first audio section with port 0. Sections of other kinds are not checked, whatever
// their port.
bool rejectsAudio(const GstSDPMessage* sdp) {
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp, m);
        const gchar* kind = gst_sdp_media_get_media(media);
        if (kind && std::strcmp(kind, "audio") == 0 && gst_sdp_media_get_port(media) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace voicedock::gst
