/*
 * Wraps one libpulse threaded main loop and context so that callers holding the loop lock can
 * issue requests and block for the answer. connect and wait both end in waitUntil, which sleeps on
 * the loop until a predicate holds or a kReplyDeadline timer fires. The event-thread callbacks
 * only record state and call signal. A missed deadline sets silent_, making ensureConnected and
 * later waits fail at once until a server-info probe answers or the context state settles.
 */
#include "audio/pulse/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>

namespace voicedock::audio {
namespace {

void wakeOnOperationState(pa_operation*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}

// The deadline of one wait, passed on the event thread.
struct Expiry {
    PulseConnection* connection;
    // Written by the timer callback on the event thread and read by the waiting loop after each
    // wake-up.
    bool passed = false;

    static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* expiry = static_cast<Expiry*>(userdata);
        expiry->passed = true;
        expiry->connection->signal();
    }
};

}  // namespace

PulseConnection::PulseConnection(std::string clientName)
    : clientName_(std::move(clientName)), loop_(pa_threaded_mainloop_new()) {
    // running_ stays false when the loop cannot be created or its thread started; Lock then takes
    // no lock and ensureConnected fails, so requests fail without blocking.
    running_ = loop_ && pa_threaded_mainloop_start(loop_) == 0;
}

PulseConnection::~PulseConnection() {
    if (!loop_) {
        return;
    }
    // The context is torn down under the lock so the event thread is not inside one of its
    // callbacks, and only then is the thread stopped; with no thread there is nothing to hold off.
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
    // No thread, or a missed deadline not yet answered: fail at once rather than spend another
    // deadline.
    if (!running_ || silent_) {
        return false;
    }
    if (context()) {
        return true;
    }
    // A context that failed or is still connecting is discarded and a fresh one started.
    dropContext();
    return connect();
}

bool PulseConnection::connect() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
    if (!context_) {
        return false;
    }
    pa_context_set_state_callback(context_, onContextState, this);
    // Never start a server of our own: the desktop session runs one or there is none.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    const bool settled = waitUntil([this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
        return false;  // still connecting: the server answers it or fails it later
    }
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
        return true;
    }
    dropContext();
    return false;
}

void PulseConnection::dropContext() {
    dropProbe();
    // A new context starts unsuspected; the probe is cancelled first so its callback never runs
    // for a context being freed.
    silent_ = false;
    if (!context_) {
        return;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseConnection::unanswered() {
    silent_ = true;
    // One probe at a time: a probe still awaiting its answer is kept rather than restarted.
    if (probe_ && pa_operation_get_state(probe_) == PA_OPERATION_RUNNING) {
        return;
    }
    dropProbe();
    // A connection still being set up has no probe: its own end settles it.
    if (context()) {
        probe_ = pa_context_get_server_info(context_, onProbeAnswer, this);
    }
}

void PulseConnection::dropProbe() {
    if (!probe_) {
        return;
    }
    pa_operation_cancel(probe_);
    pa_operation_unref(probe_);
    probe_ = nullptr;
}

void PulseConnection::onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) {
        self->silent_ = false;  // an answer, or no server: either way no longer waiting for one
    }
    self->signal();
}

void PulseConnection::onProbeAnswer(pa_context*, const pa_server_info*, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    self->silent_ = false;
    self->signal();
}

bool PulseConnection::wait(pa_operation* operation) {
    if (!operation) {
        return false;
    }
    ++requests_;
    pa_operation_set_state_callback(operation, wakeOnOperationState, this);
    waitUntil([this, operation] {
        // Losing the context also ends the wait, as an operation on a dead context would never
        // finish.
        return pa_operation_get_state(operation) != PA_OPERATION_RUNNING || !context();
    });
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        // Cancelled so its callback, whose userdata may sit on the caller's stack, never runs
        // after this returns.
        pa_operation_cancel(operation);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return done;
}

bool PulseConnection::waitUntil(const std::function<bool()>& finished) {
    if (finished()) {
        return true;
    }
    // While silent, or with no context to carry a timer, no wait is attempted; this limits a hung
    // server to one deadline.
    if (silent_ || !context_) {
        return false;
    }
    Expiry expiry{this};
    // The deadline is an absolute realtime-clock time in microseconds: now plus 250 000 µs.
    pa_time_event* timer = pa_context_rttime_new(
        context_,
        pa_rtclock_now() +
            std::chrono::duration_cast<std::chrono::microseconds>(kReplyDeadline).count(),
        Expiry::onTimer, &expiry);
    while (!finished() && !expiry.passed) {
        pa_threaded_mainloop_wait(loop_);
    }
    if (timer) {
        // Freed before expiry leaves scope, since the timer callback holds a pointer to it.
        pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    }
    if (finished()) {
        return true;
    }
    // Only an unmet predicate after the deadline marks the server silent; one met as the timer
    // fired still succeeds.
    unanswered();
    return false;
}

void PulseConnection::signal() {
    // Wakes every waiter without waiting for it to accept the signal.
    pa_threaded_mainloop_signal(loop_, 0);
}

}  // namespace voicedock::audio
