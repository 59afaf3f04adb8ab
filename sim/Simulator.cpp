/*
 * Runs one simulated voice session. A Session owns an event loop, the HTTPS front, the server
 * event log, the realtime conversation and the current provider peer. Requests arrive on server
 * threads. handle() has the loop decide about each request (session id, token, faults, endpoint
 * checks), then waits out any delay or answers an SDP offer with a new ProviderPeer away from the
 * loop. Peer callbacks and scenario cues are posted back to the loop, tagged with a generation so
 * that callbacks from a replaced peer are ignored. Simulator forwards each call to its Session.
 */
#include "Simulator.h"

#include "EventLoop.h"
#include "LiveAgent.h"
#include "PrivateAuthority.h"
#include "ProviderPeer.h"
#include "RealtimeConversation.h"
#include "ServerEventLog.h"
#include "ServiceFront.h"
#include "SpeechSynthesizer.h"
#include "VoiceActivity.h"

#include <gst/gst.h>

#include <fstream>
#include <map>
#include <mutex>

namespace voicedock::sim {

using nlohmann::json;

namespace {

// How long after the user stopped speaking the recogniser may take with the words.
constexpr auto kRecognitionLimit = std::chrono::seconds(4);

}  // namespace

class Simulator::Session {
  public:
    // conversation_ is declared after options_ and loop_, so both are built before this
    // initializer uses them; reordering the members would break that. The outlets run on the loop
    // and reach the peer only when one is connected.
    explicit Session(SimulatorOptions options)
        : options_(std::move(options)),
          conversation_(loop_,
                        RealtimeConversation::Outlets{
                            .send = [this](const json& event) { return sendEvent(event); },
                            .play =
                                [this](QueuedSpeech speech) {
                                    if (peer_) {
                                        peer_->play(std::move(speech));
                                    }
                                },
                            .stopSpeaking =
                                [this] {
                                    if (peer_) {
                                        peer_->stopSpeaking();
                                    }
                                },
                            .publish =
                                [this](const std::string& type, const json& payload) {
                                    events_.append(options_.scenario.sessionID, type, payload);
                                },
                            .happened = [this](Trigger trigger) { happened(trigger); },
                        },
                        options_.scenario.greeting),
          token_(options_.scenario.token),
          faults_(options_.scenario.faults) {}

    // The front is stopped first, so no handler or stream is running. peer_ belongs to the loop,
    // so it is taken out through invoke and shut down from here. Only then is the loop stopped and
    // the grammar directory removed.
    ~Session() {
        if (front_) {
            front_->stop();
        }
        std::shared_ptr<ProviderPeer> peer = loop_.invoke([this] { return std::move(peer_); });
        if (peer) {
            peer->shutdown();
        }
        loop_.stop();
        if (!grammarDirectory_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(grammarDirectory_, ignored);
        }
    }

    bool start(std::string* error) {
        authority_ = PrivateAuthority::make(error);
        if (!authority_) {
            return false;
        }
        // The CA is written to the requested file, truncating any old contents, before the front
        // listens. A failed flush stops start().
        if (options_.caFile) {
            std::ofstream out(*options_.caFile, std::ios::trunc);
            out << authority_->caPEM();
            if (!out.flush()) {
                *error = "cannot write " + options_.caFile->string();
                return false;
            }
        }
        if (options_.mode == Mode::live && !prepareRecognizer(error)) {
            return false;
        }
        rate_ = SpeechSynthesizer::rate();
        // A rate of 0 means the speech synthesizer could not start.
        if (rate_ == 0) {
            *error = "libespeak-ng cannot start";
            return false;
        }
        front_ = std::make_unique<ServiceFront>(
            *authority_, events_, [this](const FrontRequest& request) { return handle(request); });
        if (!front_->listen(options_.host, options_.port, error)) {
            return false;
        }
        // Counting the start trigger on the loop fires any cues that wait for it.
        loop_.post([this] { happened(Trigger::start); });
        return true;
    }

    int port() const { return front_ ? front_->port() : 0; }
    std::string baseURL() const {
        const bool v6 = options_.host.find(':') != std::string::npos;
        return "https://" + (v6 ? "[" + options_.host + "]" : options_.host) + ":" +
               std::to_string(port());
    }
    const std::string& caPEM() const {
        // A static empty string keeps the returned reference valid when there is no authority.
        static const std::string none;
        return authority_ ? authority_->caPEM() : none;
    }
    const SimulatorOptions& options() const { return options_; }

    void perform(const Action& action) {
        loop_.post([this, action] { run(action); });
    }

    std::vector<ServiceRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<json> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<json> serverEvents() const { return events_.events(); }
    std::string token() {
        return loop_.invoke([this] { return token_; });
    }
    bool channelOpen() const {
        std::lock_guard lock(mutex_);
        return channelOpen_;
    }
    double receivedPeak() {
        const std::shared_ptr<ProviderPeer> peer = loop_.invoke([this] { return peer_; });
        return peer ? peer->receivedPeak() : 0;
    }

  private:
    // Live mode: the recogniser's element is there, and the grammar compiled when one is given.
    bool prepareRecognizer(std::string* error) {
        if (!gst_is_initialized()) {
            gst_init(nullptr, nullptr);
        }
        GstElementFactory* factory = gst_element_factory_find("pocketsphinx");
        if (!factory) {
            *error = "live mode needs GStreamer's pocketsphinx element (gstreamer1.0-pocketsphinx)";
            return false;
        }
        gst_object_unref(factory);
        // From here on recognizer_ has a value, and the level callbacks use that to tell they are
        // in live mode.
        recognizer_ = Recognizer{};
        if (!options_.grammar) {
            return true;
        }
        // mkdtemp replaces the X's in place, so pattern then holds the name of the directory it
        // made.
        char pattern[] = "/tmp/voicedock-sim-grammar-XXXXXX";
        if (!::mkdtemp(pattern)) {
            *error = "cannot make a directory for the grammar";
            return false;
        }
        grammarDirectory_ = pattern;
        const std::string compiled = (grammarDirectory_ / "grammar.fsg").string();
        const std::string source = options_.grammar->string();
        const char* argv[] = {"sphinx_jsgf2fsg", "-jsgf", source.c_str(), "-fsg",
                              compiled.c_str(),  nullptr};
        gint status = -1;
        GError* failure = nullptr;
        // The compiler is looked up on PATH, and its output is discarded. Success needs the spawn
        // to run, a zero exit status and the compiled file to exist.
        const bool ran =
            g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                         static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                  G_SPAWN_STDERR_TO_DEV_NULL),
                         nullptr, nullptr, nullptr, nullptr, &status, &failure);
        if (failure) {
            g_error_free(failure);
        }
        if (!ran || status != 0 || !std::filesystem::exists(compiled)) {
            *error = "sphinx_jsgf2fsg cannot compile " + source + " (sphinxbase-utils)";
            return false;
        }
        recognizer_->grammar = compiled;
        return true;
    }

    // On the loop: the level of the helper's audio, live.
    void heard(double rmsDBFS, std::chrono::milliseconds span) {
        const auto change = activity_.measure(rmsDBFS, span);
        if (change == VoiceActivity::Change::started) {
            conversation_.userStarted();
        } else if (change == VoiceActivity::Change::stopped) {
            conversation_.userStopped();
            // No words recognised for it in time: the transcription failed.
            loop_.postAfter(kRecognitionLimit, [this, item = conversation_.userItem()] {
                if (item && conversation_.userItem() == item) {
                    conversation_.userUnheard();
                }
            });
        }
    }

    // On the loop: words recognised, live.
    void recognized(const std::string& text) {
        // When the client asked for turns, no local answer is given; otherwise LiveAgent supplies
        // one.
        conversation_.userTranscribed(text, turns_ ? std::string() : LiveAgent::answer(text));
    }

    // What the loop decided about a request before anything slow happens.
    struct Decision {
        std::optional<FrontReply> reply;
        std::chrono::milliseconds delay{0};
    };

    FrontReply handle(const FrontRequest& request) {
        // decide() runs on the loop while this server thread blocks. The delay and the offer
        // answer then happen here, so the loop is not held up by them.
        const Decision decision = loop_.invoke([&] { return decide(request); });
        // A delay cut short by stop() answers 503.
        if (decision.delay.count() > 0 && !front_->pause(decision.delay)) {
            return finish(request, FrontReply{.status = 503});
        }
        if (decision.reply) {
            return finish(request, *decision.reply);
        }
        return finish(request, answerOffer(request));
    }

    // Every answer is recorded with its status, including the 404 and 401 refusals.
    FrontReply finish(const FrontRequest& request, FrontReply reply) {
        std::lock_guard lock(mutex_);
        requests_.push_back({.endpoint = request.endpoint,
                             .token = request.token,
                             .turnsRequested = request.turnsRequested,
                             .body = request.body,
                             .target = request.target,
                             .status = reply.status});
        return reply;
    }

    // On the loop.
    Decision decide(const FrontRequest& request) {
        // The session id is checked before the token, so a wrong id gives 404 even with a bad
        // token.
        if (request.sessionID != options_.scenario.sessionID) {
            return {.reply = FrontReply{.status = 404}};
        }
        // The token from before the last rotation stays valid, so a client that has not picked up
        // the new one yet can go on. After a second rotation the oldest token is refused.
        if (request.token.empty() || (request.token != token_ && request.token != previousToken_)) {
            return {.reply = FrontReply{.status = 401}};
        }
        Decision decision;
        // Only the first fault for this endpoint with times other than 0 applies. A negative count
        // never runs out, and a positive one counts down. A non-zero status answers with that
        // status after the delay. Status 0 only delays, and the request is then handled normally.
        for (Fault& fault : faults_) {
            if (fault.endpoint == request.endpoint && fault.times != 0) {
                if (fault.times > 0) {
                    --fault.times;
                }
                decision.delay = fault.delay;
                if (fault.status != 0) {
                    decision.reply = FrontReply{.status = fault.status};
                    return decision;
                }
                break;
            }
        }
        switch (request.endpoint) {
            case Endpoint::realtime:
                // A prefix match accepts parameters such as "application/sdp; charset=utf-8".
                if (request.contentType.rfind("application/sdp", 0) != 0) {
                    decision.reply = FrontReply{.status = 415};
                }
                break;
            case Endpoint::heartbeat: {
                // Parsing without exceptions turns invalid JSON into a value that is not an
                // object, which gives 400.
                const json body = json::parse(request.body, nullptr, false);
                if (!body.is_object()) {
                    decision.reply = FrontReply{.status = 400};
                    break;
                }
                json answer{{"status", "ok"}};
                // A rotateToken action takes effect at the next valid heartbeat. With scenario
                // token "t" the tokens become "t-1", then "t-2".
                if (std::exchange(rotate_, false)) {
                    previousToken_ = token_;
                    token_ = options_.scenario.token + "-" + std::to_string(++rotations_);
                    answer["app_access_token"] = token_;
                }
                decision.reply = FrontReply{.body = answer.dump()};
                // Posting runs the heartbeat cues after this decision returns, not inside it.
                loop_.post([this] { happened(Trigger::heartbeat); });
                break;
            }
            case Endpoint::end:
                decision.reply = FrontReply{.body = json{{"status", "ended"}}.dump()};
                break;
            case Endpoint::events:
                // The epoch is captured now, so a dropStreams after this grant ends the stream.
                decision.reply = FrontReply{
                    .stream = true, .after = request.after.value_or(0), .epoch = events_.epoch()};
                loop_.post([this] { happened(Trigger::events); });
                break;
        }
        return decision;
    }

    // On a server thread: a new connection answers the offer.
    FrontReply answerOffer(const FrontRequest& request) {
        // Each offer gets a new generation. The peer's callbacks compare it with the current
        // generation_ and do nothing once a later offer has taken over.
        const std::uint64_t generation = loop_.invoke([this] { return ++generation_; });
        auto peer = std::make_shared<ProviderPeer>(
            rate_,
            ProviderPeerEvents{
                .channelOpened =
                    [this, generation] {
                        loop_.post([this, generation] {
                            if (generation == generation_) {
                                setChannelOpen(true);
                                happened(Trigger::ready);
                            }
                        });
                    },
                .message =
                    [this, generation](const std::string& text) {
                        loop_.post([this, generation, text] {
                            if (generation == generation_) {
                                {
                                    std::lock_guard lock(mutex_);
                                    received_.push_back(text);
                                }
                                conversation_.receive(text);
                            }
                        });
                    },
                .channelClosed =
                    [this, generation] {
                        loop_.post([this, generation] {
                            if (generation == generation_) {
                                setChannelOpen(false);
                            }
                        });
                    },
                .level =
                    [this, generation](double rms, std::chrono::milliseconds span) {
                        loop_.post([this, generation, rms, span] {
                            if (generation == generation_ && recognizer_) {
                                heard(rms, span);
                            }
                        });
                    },
                .recognized =
                    [this, generation](const std::string& text) {
                        loop_.post([this, generation, text] {
                            if (generation == generation_) {
                                recognized(text);
                            }
                        });
                    },
            },
            recognizer_);
        const std::optional<std::string> answer =
            peer->valid() ? peer->answer(request.body) : std::nullopt;
        // An invalid peer or a failed answer is shut down, and the offer gets 500.
        if (!answer) {
            peer->shutdown();
            return FrontReply{.status = 500};
        }
        std::shared_ptr<ProviderPeer> replaced =
            loop_.invoke([&]() -> std::shared_ptr<ProviderPeer> {
                // Returning this offer's own peer makes the code below shut it down and answer
                // 409.
                if (generation != generation_) {
                    return peer;  // a newer offer came in meanwhile
                }
                // The channel counts as closed until the new peer reports channelOpened.
                setChannelOpen(false);
                conversation_.connected(request.turnsRequested);
                turns_ = request.turnsRequested;
                activity_ = {};
                std::shared_ptr<ProviderPeer> old = std::exchange(peer_, peer);
                happened(Trigger::offer);
                return old;
            });
        if (replaced) {
            replaced->shutdown();
        }
        // The replaced peer is this offer's own only when a newer offer won.
        if (replaced == peer) {
            return FrontReply{.status = 409};
        }
        return FrontReply{.status = 201,
                          .contentType = "application/sdp",
                          .body = *answer,
                          .turns = request.turnsRequested};
    }

    void setChannelOpen(bool open) {
        std::lock_guard lock(mutex_);
        channelOpen_ = open;
    }

    // On the loop.
    bool sendEvent(const json& event) {
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(event);
        }
        // The event is recorded even without a peer, and the result is then false.
        return peer_ && peer_->send(event.dump());
    }

    // On the loop: counts the trigger and starts the cues waiting for this occurrence.
    void happened(Trigger trigger) {
        // Occurrences count from 1 for each trigger. A cue for the 2nd heartbeat runs its action
        // `after` its delay once the second heartbeat is counted.
        const int occurrence = ++occurrences_[trigger];
        for (const Cue& cue : options_.scenario.cues) {
            if (cue.on == trigger && cue.occurrence == occurrence) {
                loop_.postAfter(cue.after, [this, action = cue.action] { run(action); });
            }
        }
    }

    // On the loop.
    void run(const Action& action) {
        switch (action.kind) {
            case ActionKind::userSays:
                conversation_.userSays(action.text, action.reply);
                break;
            case ActionKind::agentSays:
                conversation_.agentSays(action.text);
                break;
            case ActionKind::providerEvent:
                sendEvent(action.event);
                break;
            case ActionKind::serverEvent:
                events_.append(options_.scenario.sessionID, action.type, action.event);
                break;
            case ActionKind::dropStreams:
                events_.dropStreams();
                break;
            case ActionKind::closeChannel:
                if (peer_) {
                    peer_->closeChannel();
                }
                break;
            case ActionKind::media:
                if (peer_) {
                    peer_->setMedia(action.media);
                }
                break;
            case ActionKind::fault:
                // Faults added here come after the scenario's own and apply only once the earlier
                // ones for the same endpoint are used up.
                faults_.push_back(action.fault);
                break;
            case ActionKind::rotateToken:
                rotate_ = true;
                break;
            case ActionKind::error:
                conversation_.reportError(action.text);
                break;
        }
    }

    SimulatorOptions options_;
    EventLoop loop_;
    std::optional<PrivateAuthority> authority_;
    ServerEventLog events_;
    std::unique_ptr<ServiceFront> front_;
    int rate_ = 0;
    // Live mode only.
    std::optional<Recognizer> recognizer_;
    std::filesystem::path grammarDirectory_;

    // The loop's own.
    RealtimeConversation conversation_;
    std::shared_ptr<ProviderPeer> peer_;
    // Bumped for every offer. Only callbacks and installs carrying the current value take effect.
    std::uint64_t generation_ = 0;
    std::string token_;
    std::string previousToken_;
    bool rotate_ = false;
    int rotations_ = 0;
    std::vector<Fault> faults_;
    // How many times each trigger has happened, for matching cues by occurrence.
    std::map<Trigger, int> occurrences_;
    bool turns_ = false;
    VoiceActivity activity_;

    // What tests and the program read, from any thread.
    mutable std::mutex mutex_;
    std::vector<ServiceRequest> requests_;
    std::vector<std::string> received_;
    std::vector<json> sent_;
    bool channelOpen_ = false;
};

Simulator::Simulator(SimulatorOptions options)
    : session_(std::make_unique<Session>(std::move(options))) {}

Simulator::~Simulator() = default;

bool Simulator::start(std::string* error) {
    return session_->start(error);
}

int Simulator::port() const {
    return session_->port();
}

std::string Simulator::baseURL() const {
    return session_->baseURL();
}

const std::string& Simulator::caPEM() const {
    return session_->caPEM();
}

json Simulator::grant() const {
    // The grant carries the scenario's first token, not any rotated token_.
    return {{"base_url", baseURL()},
            {"voice_session_id", session_->options().scenario.sessionID},
            {"app_access_token", session_->options().scenario.token},
            {"ca_pem", caPEM()}};
}

void Simulator::perform(const Action& action) {
    session_->perform(action);
}

std::vector<ServiceRequest> Simulator::requests() const {
    return session_->requests();
}

std::vector<ServiceRequest> Simulator::requestsTo(Endpoint endpoint) const {
    std::vector<ServiceRequest> matching;
    // requests() returns a copy, so its entries can be moved out.
    for (ServiceRequest& request : session_->requests()) {
        if (request.endpoint == endpoint) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

std::vector<std::string> Simulator::received() const {
    return session_->received();
}

std::vector<json> Simulator::sent() const {
    return session_->sent();
}

std::vector<json> Simulator::serverEvents() const {
    return session_->serverEvents();
}

std::string Simulator::token() const {
    return session_->token();
}

bool Simulator::channelOpen() const {
    return session_->channelOpen();
}

double Simulator::receivedPeak() const {
    return session_->receivedPeak();
}

}  // namespace voicedock::sim
