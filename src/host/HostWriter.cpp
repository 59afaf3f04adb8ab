/*
 * Turns each message into one LF-terminated line on the shared queue; a request that fails to
 * serialize writes nothing.
 */
#include "host/HostWriter.h"

namespace voicedock {

void HostWriter::writeTurnRequest(const CanonicalTurnRequest& request) const {
    auto json = request.toJSON();
    if (!json) {
        return;
    }
    json->push_back('\n');
    lines_->write(std::move(*json));
}

void HostWriter::writeRingbackStop() const {
    lines_->write("ringback-stop\n");
}

}  // namespace voicedock
