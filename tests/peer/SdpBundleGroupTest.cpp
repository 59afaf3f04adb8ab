/*
 * Checks openBundledSections on offers with and without a BUNDLE group. sectionsAfterOpening
 * parses an offer and applies the function in place. It then reduces each media section to its
 * port and whether it still has a bundle-only attribute, and each case compares that list in
 * order.
 */
#include "peer/gst/GLibPointers.h"
#include "peer/gst/SdpBundleGroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voicedock::gst {
namespace {

// An offer as webrtcbin 1.22 makes it under max-bundle, with the data channel's section
// (and a video section, to show the rule is not about the data channel alone) given as
// `tail`.
std::string offerWith(const std::string& group, const std::string& tail) {
    // The group line sits at session level, ahead of the audio section. That section's port, 9, is
    // the one bundle-only sections take, and tail follows it.
    return "v=0\r\n"
           "o=- 1 0 IN IP4 0.0.0.0\r\n"
           "s=-\r\n"
           "t=0 0\r\n" +
           group +
           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
           "c=IN IP4 0.0.0.0\r\n"
           "a=mid:audio0\r\n"
           "a=rtpmap:111 OPUS/48000/2\r\n" +
           tail;
}

const std::string kBundleOnlyVideo =
    "m=video 0 UDP/TLS/RTP/SAVPF 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=bundle-only\r\n"
    "a=mid:video1\r\n"
    "a=rtpmap:96 VP8/90000\r\n";
const std::string kBundleOnlyData =
    "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=bundle-only\r\n"
    "a=mid:application2\r\n"
    "a=sctp-port:5000\r\n";
// A section already turned down: port 0 and no bundle-only attribute.
const std::string kStoppedData =
    "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:application2\r\n";

struct Section {
    guint port = 0;
    bool bundleOnly = false;

    friend bool operator==(const Section&, const Section&) = default;
};

std::vector<Section> sectionsAfterOpening(const std::string& text) {
    GstSDPMessage* parsed = nullptr;
    // A parse failure is reported but does not stop the helper.
    EXPECT_EQ(gst_sdp_message_new_from_text(text.c_str(), &parsed), GST_SDP_OK);
    const GUniquePtr<GstSDPMessage> sdp(parsed);
    openBundledSections(sdp.get());
    std::vector<Section> sections;
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp.get()); ++m) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp.get(), m);
        Section section{gst_sdp_media_get_port(media)};
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
            // bundleOnly is set when any attribute of the section is bundle-only.
            section.bundleOnly |= std::string(attribute->key) == "bundle-only";
        }
        sections.push_back(section);
    }
    return sections;
}

struct Case {
    const char* name;
    std::string offer;
    std::vector<Section> expected;
};

TEST(SdpBundleGroup, BundleOnlySectionsTakeTheFirstSectionsPortAndOthersStayAsTheyAre) {
    const std::string group = "a=group:BUNDLE audio0 video1 application2\r\n";
    // The first case opens both bundle-only sections at port 9 and removes the attribute. The
    // second keeps a port-0 section without bundle-only at 0. The third has no group line and
    // leaves the bundle-only section at port 0 with its attribute.
    const std::vector<Case> cases{
        {"every bundle-only section opens",
         offerWith(group, kBundleOnlyVideo + kBundleOnlyData),
         {{9, false}, {9, false}, {9, false}}},
        {"a section turned down without bundle-only stays down",
         offerWith("a=group:BUNDLE audio0 application2\r\n", kStoppedData),
         {{9, false}, {0, false}}},
        {"without a BUNDLE group nothing changes",
         offerWith("", kBundleOnlyData),
         {{9, false}, {0, true}}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(sectionsAfterOpening(testCase.offer), testCase.expected) << testCase.name;
    }
}

}  // namespace
}  // namespace voicedock::gst
