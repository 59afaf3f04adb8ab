/*
 * Builds a test room on a PulseAudio daemon. The constructor makes a private temporary directory.
 * `open()` renders the agent's and the user's speech into WAV files there with espeak-ng, then
 * loads a module-loopback from the speaker sink's monitor into the microphone feed.
 * `startUserSpeech()` plays the user's WAV into that feed through a GStreamer pipeline, so it
 * needs a successful `open()` first. The destructor undoes these steps: it stops the pipeline,
 * unloads the loopback and deletes the directory.
 */
#include "peer/EchoRoom.h"

#include "support/Subprocess.h"

#include <stdlib.h>

namespace voicedock::peer::testing {
namespace {

// About 35 s of speech, said three times over: longer than any call in the room.
constexpr const char* kAgentText =
    "Good morning, and thank you for calling. I can help you plan the week ahead, check on "
    "the orders you placed last month, or read you the notes from yesterday's meeting. The "
    "delivery to the north office is running two days late because of the weather, but the "
    "warehouse has confirmed that every box is packed and labelled. If you would like, I can "
    "move the review to Thursday afternoon, send a reminder to the whole team, and book the "
    "small room on the third floor. Just tell me what matters most today, and we will take it "
    "one step at a time. ";

constexpr const char* kUserText = "Wait, stop for a moment. I have a question about the order.";

}  // namespace

EchoRoom::EchoRoom(audio::testing::PulseDaemon& pulse) : pulse_(pulse) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. If it fails,
    // directory_ stays empty and `open()` reports that.
    char pattern[] = "/tmp/voicedock-room-XXXXXX";
    if (const char* made = mkdtemp(pattern)) {
        directory_ = made;
    }
}

EchoRoom::~EchoRoom() {
    stopUserSpeech();
    // The module id is unloaded only while the daemon is still running. A room that never opened
    // has no id to unload.
    if (loopback_ && pulse_.running()) {
        pulse_.unloadModule(*loopback_);
    }
    if (!directory_.empty()) {
        // The error_code overload of remove_all keeps the destructor from throwing when deletion
        // fails.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

bool EchoRoom::open(const std::string& speakerSink,
                    const std::string& microphoneFeed,
                    LoopbackRate rate) {
    if (directory_.empty()) {
        error_ = "no directory for the voices";
        return false;
    }
    std::string agentText;
    for (int repeat = 0; repeat < 3; ++repeat) {
        agentText += kAgentText;
    }
    agentSpeech_ = directory_ / "agent.wav";
    userSpeech_ = directory_ / "user.wav";
    // The two voices differ so the user can be told apart from the agent. The || stops at the
    // first failure, so the user's file is not made when the agent's fails, and speak() has
    // already set error_.
    if (!speak("en-us", agentText, agentSpeech_) || !speak("en+f3", kUserText, userSpeech_)) {
        return false;
    }
    microphoneFeed_ = microphoneFeed;
    // loadModule gives back an empty optional on failure. With Fixed, adjust_time=0 switches off
    // module-loopback's rate adaptation. The dont_move flags keep both streams pinned to these two
    // devices.
    loopback_ = pulse_.loadModule("module-loopback",
                                  "source=" + speakerSink + ".monitor sink=" + microphoneFeed +
                                      " latency_msec=" + std::to_string(kLoopbackMilliseconds) +
                                      (rate == LoopbackRate::Fixed ? " adjust_time=0" : "") +
                                      " source_dont_move=true sink_dont_move=true");
    if (!loopback_) {
        error_ = "module-loopback did not load";
        return false;
    }
    return true;
}

bool EchoRoom::speak(const std::string& voice,
                     const std::string& text,
                     const std::filesystem::path& file) {
    const auto result =
        voicedock::testing::runProgram({"espeak-ng", "-v", voice, "-w", file.string(), text});
    // A zero exit status is not trusted alone. The WAV file must also exist.
    if (result.status != 0 || !std::filesystem::exists(file)) {
        error_ = "espeak-ng failed (Debian package \"espeak-ng\"): " + result.output;
        return false;
    }
    return true;
}

bool EchoRoom::startUserSpeech() {
    // Stopping first makes a second call restart the sentence instead of leaving the earlier
    // pipeline playing.
    stopUserSpeech();
    const std::string description = "filesrc location=\"" + userSpeech_.string() +
                                    "\" ! wavparse ! audioconvert ! audioresample ! "
                                    "pulsesink device=" +
                                    microphoneFeed_;
    GError* error = nullptr;
    userVoice_ = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can hand back a partly built element together with an error. It is released
    // so nothing leaks.
    if (error) {
        g_error_free(error);
        if (userVoice_) {
            gst_object_unref(userVoice_);
        }
        userVoice_ = nullptr;
        return false;
    }
    // Any result other than FAILURE counts as started, including an asynchronous state change
    // still in progress.
    return gst_element_set_state(userVoice_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void EchoRoom::stopUserSpeech() {
    if (userVoice_) {
        // The pipeline is taken to NULL before the last reference is dropped, so pulsesink
        // releases its stream on the daemon.
        gst_element_set_state(userVoice_, GST_STATE_NULL);
        gst_object_unref(userVoice_);
        userVoice_ = nullptr;
    }
}

}  // namespace voicedock::peer::testing
