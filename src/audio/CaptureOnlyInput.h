#pragma once

#include <cstdint>
#include <memory>

namespace voicedock::audio {

// An input that captures from one source and throws the audio away: holding it open makes the
// sound server bring up that device's capture route.
class CaptureOnlyInput {
  public:
    virtual ~CaptureOnlyInput() = default;

    // Configures capture from the source and starts it. False when any step fails; the input
    // must then be closed.
    virtual bool start(std::uint32_t sourceIndex) = 0;
    // Stops capturing and releases everything. Idempotent.
    virtual void close() = 0;
};

class CaptureOnlyInputFactory {
  public:
    virtual ~CaptureOnlyInputFactory() = default;

    // Nothing when the platform has no such input or cannot make one now.
    virtual std::unique_ptr<CaptureOnlyInput> create() = 0;
};

}  // namespace voicedock::audio
