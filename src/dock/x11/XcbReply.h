#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace voicedock::dock {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

// An xcb reply (or error), freed with free() as xcb requires.
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Waits for the reply of `cookie`; nothing when the request failed. The error, if any, is
// freed here: a failed request only ever means "no answer" to the callers.
template <typename Reply, typename Cookie>
XcbReply<Reply> reply(xcb_connection_t* connection,
                      Cookie cookie,
                      Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<Reply> result(read(connection, cookie, &error));
    std::free(error);
    return result;
}

}  // namespace voicedock::dock
