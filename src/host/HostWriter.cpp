#include "host/HostWriter.h"

#include <unistd.h>

#include <cerrno>

namespace voicedock {

void HostWriter::writeTurnRequest(const CanonicalTurnRequest& request) const {
    auto json = request.toJSON();
    if (!json) {
        return;
    }
    json->push_back('\n');
    writeLine(*json);
}

void HostWriter::writeRingbackStop() const {
    static const std::string kLine = "ringback-stop\n";
    writeLine(kLine);
}

void HostWriter::writeLine(const std::string& line) const {
    // A signal before anything was written is no failure of the pipe; anything else is
    // ignored, and a partial line is never completed with a second write.
    while (::write(fd_, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

}  // namespace voicedock
