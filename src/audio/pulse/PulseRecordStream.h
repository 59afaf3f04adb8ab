#pragma once

#include "audio/pulse/PulseConnection.h"
#include "base/PassKey.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct pa_stream;

namespace voicedock::audio {

// A record stream from one source. Captured audio (signed 16-bit little-endian, interleaved)
// goes to the frame handler on the connection's event thread, which holds the connection's
// lock meanwhile: the handler must not block or call back into this library. Without a
// handler the audio is dropped unread. Every call waits for the server's answer. Not from the
// event thread.
class PulseRecordStream {
  public:
    using FrameHandler = std::function<void(std::span<const std::byte> frames)>;

    struct Options {
        std::uint32_t rate = 48000;
        std::uint8_t channels = 1;
        // Take the source's own rate and channels instead, so that opening the stream asks
        // nothing of the device.
        bool adoptSourceFormat = false;
        // End the stream when its source goes away instead of moving it to another source.
        bool stayOnSource = false;
        bool startCorked = false;
    };

    // A connected stream, or nothing when the server refuses it or is not there.
    static std::unique_ptr<PulseRecordStream> open(std::shared_ptr<PulseConnection> connection,
                                                   const std::string& sourceName,
                                                   const Options& options,
                                                   FrameHandler handler = {});

    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;
    ~PulseRecordStream();

    // Pauses (corked) or resumes capture. False when the server did not confirm.
    bool setCorked(bool corked);
    // Connected and neither failed nor ended (a removed source ends a stream that stays on it).
    bool isReady();
    // Ready and not corked.
    bool isCapturing();
    // The source the stream captures from now; the server may have moved it.
    std::optional<std::string> sourceName();

  public:
    PulseRecordStream(PassKey<PulseRecordStream>,
                      std::shared_ptr<PulseConnection> connection,
                      FrameHandler handler);

  private:
    bool connect(const std::string& sourceName, const Options& options);

    static void onState(pa_stream* stream, void* userdata);
    static void onRead(pa_stream* stream, std::size_t length, void* userdata);

    std::shared_ptr<PulseConnection> connection_;
    const FrameHandler handler_;
    pa_stream* stream_ = nullptr;
    bool corked_ = false;
};

}  // namespace voicedock::audio
