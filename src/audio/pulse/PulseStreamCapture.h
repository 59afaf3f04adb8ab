#pragma once

#include "audio/pulse/PulseCapture.h"
#include "audio/pulse/PulseRecordStream.h"

#include <memory>
#include <optional>
#include <string>

namespace voicedock::audio {

// Captures with a record stream of its own and hands the audio to a frame handler on the
// connection's event thread (for a media pipeline's application source, say).
class PulseStreamCapture final : public PulseCapture {
  public:
    PulseStreamCapture(std::shared_ptr<PulseConnection> connection,
                       PulseRecordStream::FrameHandler handler,
                       std::uint32_t rate = 48000,
                       std::uint8_t channels = 1);
    ~PulseStreamCapture() override;

    int initialize(const std::string& sourceName, Source source) override;
    int start() override;
    int stop() override;
    bool isInitialized() override;
    bool isRecording() override;

    // The source the stream records from now, after any move by the server.
    std::optional<std::string> sourceName();

  private:
    std::shared_ptr<PulseConnection> connection_;
    PulseRecordStream::FrameHandler handler_;
    PulseRecordStream::Options options_;
    std::unique_ptr<PulseRecordStream> stream_;
};

}  // namespace voicedock::audio
