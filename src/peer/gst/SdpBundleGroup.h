#pragma once

#include <gst/sdp/sdp.h>

namespace voicedock::gst {

// webrtcbin 1.22 offers every section of a max-bundle group after the first with port 0 and
// "a=bundle-only" (the data channel's section carries "bundle-only" under any policy). A far
// side that reads port 0 as a rejected section never opens the event channel. Browsers offer
// a usable port on every section of the group and no "bundle-only": this gives each
// bundle-only section of the offer the port of the group's first section and drops the
// attribute. Sections turned down for other reasons (port 0 without "bundle-only") stay so.
void openBundledSections(GstSDPMessage* sdp);

}  // namespace voicedock::gst
