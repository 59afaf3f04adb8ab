/*
 * Gives each transport failure kind a fixed English message, which describe chooses and the
 * constructor stores as the what() text beside the kind.
 */
#include "front/HttpTransportError.h"

namespace voicedock {

namespace {

const char* describe(HttpTransportError::Kind kind) {
    switch (kind) {
        case HttpTransportError::Kind::connectionFailed:
            return "The connection to the server failed.";
        case HttpTransportError::Kind::timedOut:
            return "The request timed out.";
        case HttpTransportError::Kind::secureConnectionFailed:
            return "A secure connection to the server could not be made.";
        case HttpTransportError::Kind::protocolError:
            return "The server's answer could not be read.";
        case HttpTransportError::Kind::responseTooLarge:
            return "The server's answer was too large.";
        case HttpTransportError::Kind::cancelled:
            return "The request was cancelled.";
        case HttpTransportError::Kind::sessionEnded:
            return "The session has ended.";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer,
    // since the switch returns for every named kind.
    return "The request failed.";
}

}  // namespace

// The message comes from the kind alone, so two errors of the same kind always read the same.
HttpTransportError::HttpTransportError(Kind kind)
    : std::runtime_error(describe(kind)), kind_(kind) {}

}  // namespace voicedock
