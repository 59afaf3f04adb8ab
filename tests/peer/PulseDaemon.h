#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace voicedock::peer::testing {

// A private PulseAudio daemon for one test (the audio tests' fixture, copied while it has no
// shared home): its own 0700 runtime directory, no default
// modules, only the native protocol. The process environment is pointed at it, so the
// clients of the test (and pactl) reach this daemon and no other. Stopped by its pid.
class PulseDaemon {
  public:
    PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;
    ~PulseDaemon();

    // Starts the daemon; on failure `error()` says why.
    bool start();
    void stop();
    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

    // Runs pactl against this daemon; its standard output, or nothing when it failed.
    std::optional<std::string> pactl(const std::vector<std::string>& arguments);
    std::optional<std::uint32_t> loadModule(const std::string& name, const std::string& arguments);
    bool unloadModule(std::uint32_t module);

    // A virtual microphone: a null sink to feed it and a source remapped from its monitor.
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

    // The index of a source or sink by name, from pactl.
    std::optional<std::uint32_t> sourceIndex(const std::string& name);
    std::optional<std::uint32_t> sinkIndex(const std::string& name);
    // The sources that clients' record streams capture from, one entry per stream.
    std::vector<std::uint32_t> recordingSources();

  private:
    std::optional<std::uint32_t> indexIn(const std::string& listKind, const std::string& name);

    std::filesystem::path directory_;
    pid_t pid_ = 0;
    std::string error_;
};

}  // namespace voicedock::peer::testing
