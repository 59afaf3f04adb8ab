#pragma once

#include "audio/CaptureOnlyInput.h"
#include "audio/pulse/PulseRecordStream.h"
#include "audio/pulse/PulseServerQueries.h"

#include <memory>

namespace voicedock::audio {

// A record stream that throws its audio away. It takes the source's own format and stays on
// that source, so that holding it open brings up exactly that device's capture route and
// nothing else.
class PulseDiscardingInput final : public CaptureOnlyInput {
  public:
    explicit PulseDiscardingInput(std::shared_ptr<PulseConnection> connection);
    ~PulseDiscardingInput() override;

    bool start(std::uint32_t sourceIndex) override;
    void close() override;

    bool isCapturing();

  private:
    PulseServerQueries server_;
    std::unique_ptr<PulseRecordStream> stream_;
};

class PulseDiscardingInputFactory final : public CaptureOnlyInputFactory {
  public:
    explicit PulseDiscardingInputFactory(std::shared_ptr<PulseConnection> connection);

    // Nothing when no server answers.
    std::unique_ptr<CaptureOnlyInput> create() override;

  private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace voicedock::audio
