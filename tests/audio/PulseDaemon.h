#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voicedock::audio::testing {

// The servers of the PulseAudio protocol that the audio and peer tests run against: PulseAudio
// itself, or PipeWire with its PulseAudio server and WirePlumber, as most desktops run today.
enum class SoundServer { pulseAudio, pipeWire };

// The server for the tests of this process: "pipewire" in VOICEDOCK_TEST_SOUND_SERVER picks
// PipeWire, anything else (or nothing) PulseAudio. CTest runs such programs once per server.
SoundServer soundServerUnderTest();
std::string_view nameOf(SoundServer server);

// A private sound server for one test, in its own 0700 runtime directory: a PulseAudio daemon
// with no default modules and only the native protocol, or PipeWire, pipewire-pulse and
// WirePlumber inside a D-Bus session of their own, configured without hardware monitors
// (no ALSA, Bluetooth or cameras) and without the machine's session or system bus. The process
// environment is pointed at it, so the clients of the test (and pactl) reach this server and
// no other. Each server runs in a process group of its own that dies with the test process and
// is stopped as a whole.
class PulseDaemon {
  public:
    explicit PulseDaemon(SoundServer server = soundServerUnderTest());
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;
    ~PulseDaemon();

    // Starts the daemon; on failure `error()` says why.
    bool start();
    void stop();
    // Kills every process of the server at once, as a crash does; `start` brings up a new one in
    // the same runtime directory, with none of the devices the tests made.
    void crash();
    // Stops every process of the server where it stands (SIGSTOP), as a server that hangs without
    // going away, and lets them go on.
    bool freeze();
    bool thaw();
    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    SoundServer server() const { return server_; }

    // Runs pactl against this daemon; its standard output, or nothing when it failed. A new
    // default source or sink is reported by the server when this returns.
    std::optional<std::string> pactl(const std::vector<std::string>& arguments);
    std::optional<std::uint32_t> loadModule(const std::string& name, const std::string& arguments);
    bool unloadModule(std::uint32_t module);

    // A virtual microphone: a null sink to feed it and a source remapped from its monitor. A
    // Bluetooth one carries the properties that the server's own Bluetooth sources carry
    // ("device.bus" on PulseAudio, the "api.bluez5.*" keys on PipeWire), and so does a
    // Bluetooth speaker.
    struct Microphone {
        std::string sourceName;
        std::uint32_t feedModule = 0;
        std::uint32_t sourceModule = 0;
    };
    std::optional<Microphone> addMicrophone(const std::string& sourceName,
                                            const std::string& description,
                                            std::uint32_t rate = 48000,
                                            bool bluetooth = false);
    bool removeMicrophone(const Microphone& microphone);
    // A null sink standing for a speaker.
    std::optional<std::uint32_t> addSpeaker(const std::string& sinkName,
                                            std::uint32_t rate = 48000,
                                            bool bluetooth = false);

    // Plays a sine tone at half of full scale into a sink (a microphone's feed is "feed_<source>")
    // and returns when it has been played; false when pacat failed.
    bool playTone(const std::string& sinkName,
                  std::chrono::milliseconds duration,
                  double frequency = 660);

    // The index of a source or sink by name, from pactl.
    std::optional<std::uint32_t> sourceIndex(const std::string& name);
    std::optional<std::uint32_t> sinkIndex(const std::string& name);
    // The sources that clients' record streams capture from, one entry per stream.
    std::vector<std::uint32_t> recordingSources();

  private:
    std::optional<std::uint32_t> indexIn(const std::string& listKind, const std::string& name);
    bool startPulseAudio();
    bool startPipeWire();
    bool writePipeWireConfiguration();
    // Waits for the server just started to answer; ends it when it does not.
    bool awaitServer();
    bool answers();
    // The properties of a device of this server: its rate, and a Bluetooth transport's keys.
    std::string deviceProperties(std::uint32_t rate, bool bluetooth) const;

    SoundServer server_;
    std::filesystem::path directory_;
    pid_t pid_ = 0;
    std::string error_;
};

}  // namespace voicedock::audio::testing
