#pragma once

#include "call/MicrophonePermission.h"

#include <memory>
#include <thread>
#include <vector>

namespace voicedock::audio {
class PulseConnection;
}

namespace voicedock {

// Linux asks no permission for the microphone: access counts as granted when the sound server
// answers and offers an input. The server is asked on a thread of its own, since its answer
// is waited for, and the job resumes on the main thread.
class PulseMicrophonePermission final : public MicrophonePermission {
  public:
    explicit PulseMicrophonePermission(std::shared_ptr<audio::PulseConnection> connection);
    // Waits for questions still out with the server.
    ~PulseMicrophonePermission() override;

    async::Task<bool> request() override;

  private:
    std::shared_ptr<audio::PulseConnection> connection_;
    std::vector<std::thread> workers_;
};

}  // namespace voicedock
