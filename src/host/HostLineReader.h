#pragma once

#include "async/Scheduler.h"
#include "host/LineReader.h"

#include <memory>
#include <thread>

namespace voicedock {

class HostReceiver;

// Reads the host's lines after the launch line on a background thread, decodes them there
// and hands each decoded value to `receiver` on the main thread, in order; the end of input
// becomes `quit`. Lines that fit no kind are dropped without a word.
//
// The thread blocks in read(2) for as long as the host keeps the pipe open, so the reader is
// not joined on destruction: a process that ends for another reason simply exits around it.
// `scheduler` and `receiver` must therefore live until the process ends.
class HostLineReader {
  public:
    HostLineReader(LineReader input, async::Scheduler& scheduler, HostReceiver& receiver);
    HostLineReader(const HostLineReader&) = delete;
    HostLineReader& operator=(const HostLineReader&) = delete;
    ~HostLineReader();

    // For tests: waits until the end of input has been read and `quit` posted.
    void join();

  private:
    static void run(LineReader input, async::Scheduler* scheduler, HostReceiver* receiver);

    std::thread thread_;
};

}  // namespace voicedock
