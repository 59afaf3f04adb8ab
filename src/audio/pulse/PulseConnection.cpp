#include "audio/pulse/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

namespace voicedock::audio {
namespace {

void wakeOnContextState(pa_context*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}

void wakeOnOperationState(pa_operation*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}

}  // namespace

PulseConnection::PulseConnection(std::string clientName)
    : clientName_(std::move(clientName)), loop_(pa_threaded_mainloop_new()) {
    running_ = loop_ && pa_threaded_mainloop_start(loop_) == 0;
}

PulseConnection::~PulseConnection() {
    if (!loop_) {
        return;
    }
    if (running_) {
        {
            Lock lock(*this);
            dropContext();
        }
        pa_threaded_mainloop_stop(loop_);
    } else {
        dropContext();
    }
    pa_threaded_mainloop_free(loop_);
}

PulseConnection::Lock::Lock(PulseConnection& connection) : connection_(connection) {
    if (connection_.running_) {
        pa_threaded_mainloop_lock(connection_.loop_);
    }
}

PulseConnection::Lock::~Lock() {
    if (connection_.running_) {
        pa_threaded_mainloop_unlock(connection_.loop_);
    }
}

pa_context* PulseConnection::context() const {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        return context_;
    }
    return nullptr;
}

bool PulseConnection::ensureConnected() {
    if (!running_) {
        return false;
    }
    if (context()) {
        return true;
    }
    dropContext();
    return connect();
}

bool PulseConnection::connect() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
    if (!context_) {
        return false;
    }
    pa_context_set_state_callback(context_, wakeOnContextState, this);
    // Never start a server of our own: the desktop session runs one or there is none.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    while (true) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            return true;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            dropContext();
            return false;
        }
        pa_threaded_mainloop_wait(loop_);
    }
}

void PulseConnection::dropContext() {
    if (!context_) {
        return;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

bool PulseConnection::wait(pa_operation* operation) {
    if (!operation) {
        return false;
    }
    ++requests_;
    pa_operation_set_state_callback(operation, wakeOnOperationState, this);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!context()) {
            pa_operation_cancel(operation);
            break;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return done;
}

void PulseConnection::waitForEvent() {
    pa_threaded_mainloop_wait(loop_);
}

void PulseConnection::signal() {
    pa_threaded_mainloop_signal(loop_, 0);
}

}  // namespace voicedock::audio
