#pragma once

#include "peer/VoicePeer.h"

namespace voicedock {

// Wraps the peer factory so that each connection attempt and what its peer reports (ready,
// failures, the end of the ringback, the types of provider events) are noted under
// voicedock.peer; the words inside transcripts go only to voicedock.content.
VoicePeerFactory diagnosticPeerFactory(VoicePeerFactory factory);

}  // namespace voicedock
