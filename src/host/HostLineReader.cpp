/*
 * Runs the host input loop on its own thread. Each line is read under the turn-result limit and
 * decoded off the main thread, and the value is posted to the scheduler, where Deliver calls the
 * receiver method for its variant alternative.
 */
#include "host/HostLineReader.h"

#include "host/HostInput.h"
#include "host/HostReceiver.h"

namespace voicedock {

namespace {

struct Deliver {
    HostReceiver* receiver;
    void operator()(const CanonicalTurnResult& result) const {
        receiver->receiveCanonicalTurnResult(result);
    }
    void operator()(const DockRect& dock) const { receiver->updateDock(dock); }
};

}  // namespace

HostLineReader::HostLineReader(LineReader input,
                               async::Scheduler& scheduler,
                               HostReceiver& receiver)
    : thread_(&HostLineReader::run, std::move(input), &scheduler, &receiver) {}

HostLineReader::~HostLineReader() {
    if (thread_.joinable()) {
        thread_.detach();
    }
}

void HostLineReader::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void HostLineReader::run(LineReader input, async::Scheduler* scheduler, HostReceiver* receiver) {
    // This is the larger of the two limits; decodeHostInput applies the smaller dock limit itself.
    while (auto line = input.readLine(kMaxTurnResultLineBytes)) {
        if (line->tooLong) {
            continue;
        }
        auto decoded = decodeHostInput(line->text);
        if (!decoded) {
            continue;
        }
        // The value is moved into the posted closure, so values reach the receiver in the order
        // they were posted.
        scheduler->post(
            [receiver, value = std::move(*decoded)] { std::visit(Deliver{receiver}, value); });
    }
    // quit is posted after the last line, so it arrives after every earlier value.
    scheduler->post([receiver] { receiver->quit(); });
}

}  // namespace voicedock
