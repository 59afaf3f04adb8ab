/*
 * Plays the voice provider's part of a realtime session on the simulator's loop: it turns scripted
 * user and agent speech into the JSON server events the helper expects, and it answers the
 * helper's client events. A user utterance goes through userStarted, userStopped and
 * userTranscribed. These send speech started, the commit and a timed run of transcription deltas,
 * then either a turn-function call or a spoken reply. Agent speech is queued and played one item
 * at a time: startNextSpeech hands audio to the peer, whose mark and end callbacks are posted back
 * to the loop to send transcript deltas and, in spoke, to close the response and start the next
 * item. Delayed steps and speech callbacks carry the connection number they were made under, and
 * they are dropped once connected has begun a new connection.
 */
#include "RealtimeConversation.h"

#include "SpeechSynthesizer.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace voicedock::sim {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// How long the user's utterance lasts as the model hears it: a start, and a word at a time.
constexpr milliseconds kSpeechLead{400};
// A three-word utterance, for example, is heard for 400 + 3 × 220 = 1060 ms before it is stopped
// and transcribed.
constexpr milliseconds kPerWord{220};
// The transcription's pieces after the commit, a word at a time.
constexpr milliseconds kTranscriptionLead{100};
// Word i's delta goes 100 + 80·i ms after the transcription is scheduled, and the completion goes
// 100 + 80·n ms after it, so three words give deltas at 100, 180 and 260 ms and the completion at
// 340 ms.
constexpr milliseconds kTranscriptionStep{80};
// The model's call of the turn function after the transcription.
constexpr milliseconds kCallDelay{150};

// Spoken for a greeting request when the scenario gives no greeting of its own.
constexpr const char* kDefaultGreeting = "Hello! I am here. How can I help you today?";

// Splits at spaces, and each piece keeps the spaces that follow it, so the pieces joined give the
// text back exactly and can be sent as deltas: "hi  there" gives "hi  " and "there". A leading run
// of spaces becomes a piece of its own, and empty text gives no pieces.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : text.find_first_not_of(' ', end);
        end = end == std::string::npos ? text.size() : end;
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// What the agent says about a function call's output (a JSON document carried as text).
std::string replyFor(const json& item) {
    // Parsed without exceptions: output that is not JSON is discarded, is then no object, and so
    // falls to the last answer.
    const json output = json::parse(item.value("output", std::string()), nullptr, false);
    const std::string state =
        output.is_object() && output.contains("state") && output["state"].is_string()
            ? output["state"].get<std::string>()
            : "";
    const std::string text =
        output.is_object() && output.contains("text") && output["text"].is_string()
            ? output["text"].get<std::string>()
            : "";
    // Only a completed state with non-empty text is read aloud; a failed state gets its own
    // apology, and any other state or shape gives the no-answer line.
    if (state == "completed" && !text.empty()) {
        return text;
    }
    if (state == "failed") {
        return "Sorry, I could not get that confirmed.";
    }
    return "I have no confirmed answer yet.";
}

}  // namespace

RealtimeConversation::RealtimeConversation(EventLoop& loop, Outlets outlets, std::string greeting)
    : loop_(loop), outlets_(std::move(outlets)), greeting_(std::move(greeting)) {}

// Raising connection_ makes every step posted by later, and every speech callback made for the old
// connection, do nothing. The ID counter, lastUserItem_ and committedItem_ are kept across
// connections.
void RealtimeConversation::connected(bool turns) {
    ++connection_;
    userItem_.reset();
    turns_ = turns;
    speaking_ = false;
    queued_.clear();
    functionOutput_.reset();
}

// One counter serves every prefix and is never reset, so IDs stay unique across connections: when
// the counter reaches 7, the prefix "event" gives "event_sim000007".
std::string RealtimeConversation::nextID(const char* prefix) {
    char id[48];
    std::snprintf(id, sizeof id, "%s_sim%06llu", prefix,
                  static_cast<unsigned long long>(++counter_));
    return id;
}

// Every outgoing event gets a fresh event_id; the outlet's result, which says whether the event
// could go, is not looked at.
void RealtimeConversation::send(json event) {
    event["event_id"] = nextID("event");
    outlets_.send(event);
}

// The connection number is captured when the step is posted and compared when it runs.
void RealtimeConversation::later(milliseconds delay, std::function<void()> step) {
    loop_.postAfter(delay, [this, connection = connection_, step = std::move(step)] {
        if (connection == connection_) {
            step();
        }
    });
}

// Input that does not parse, or has no string type, gets an error event rather than an exception.
void RealtimeConversation::receive(const std::string& text) {
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) {
        reportError("Every client event is a JSON object with a type.");
        return;
    }
    const std::string type = message["type"].get<std::string>();
    if (type == "response.create") {
        respond(message);
    } else if (type == "conversation.item.create") {
        json item = message.value("item", json::object());
        if (!item.is_object()) {
            reportError("conversation.item.create needs an item object.");
            return;
        }
        // An item without an id gets one before it is echoed. A function call's output is then
        // kept, so that the next response.create answers it instead of greeting.
        if (!item.contains("id")) {
            item["id"] = nextID("item");
        }
        send({{"type", "conversation.item.created"}, {"item", item}});
        if (item.value("type", std::string()) == "function_call_output") {
            functionOutput_ = item;
            outlets_.happened(Trigger::functionOutput);
        }
    } else if (type == "response.cancel") {
        // Cut speech gets no onEnd, so spoke never comes for it; speaking_ is cleared here so that
        // the next agentSays plays at once.
        outlets_.stopSpeaking();
        speaking_ = false;
        queued_.clear();
    } else if (type == "session.update") {
        send({{"type", "session.updated"}, {"session", message.value("session", json::object())}});
    } else if (type == "input_audio_buffer.clear") {
        send({{"type", "input_audio_buffer.cleared"}});
    } else {
        reportError("The simulator does not take client events of type " + type + ".");
    }
}

// The request's contents are not read. A pending function output is answered and used up, which
// fires the reply trigger; otherwise the greeting trigger fires and the greeting is spoken. Either
// trigger fires before its speech is queued.
void RealtimeConversation::respond(const json&) {
    if (functionOutput_) {
        const std::string reply = replyFor(*functionOutput_);
        functionOutput_.reset();
        outlets_.happened(Trigger::reply);
        agentSays(reply);
        return;
    }
    outlets_.happened(Trigger::greeting);
    agentSays(greeting_.empty() ? kDefaultGreeting : greeting_);
}

void RealtimeConversation::userSays(const std::string& text, const std::string& reply) {
    const std::vector<std::string> words = wordsOf(text);
    const auto duration = kSpeechLead + kPerWord * static_cast<int>(words.size());
    // userStarted does nothing when an utterance is already open; in that case the open one is the
    // one stopped and transcribed later.
    userStarted();
    later(duration, [this, text, reply] {
        userStopped();
        userTranscribed(text, reply);
    });
}

// Opens an utterance only once: a second start while one is open is ignored. The start time taken
// here gives speech_stopped its audio_end_ms.
void RealtimeConversation::userStarted() {
    if (userItem_) {
        return;
    }
    userItem_ = nextID("item");
    userStartedAt_ = EventLoop::Clock::now();
    send({{"type", "input_audio_buffer.speech_started"},
          {"item_id", *userItem_},
          {"audio_start_ms", 0}});
}

void RealtimeConversation::userStopped() {
    // Does nothing without an open utterance, or when this one is already committed; the second
    // case lets userTranscribed call this again after a stop.
    if (!userItem_ || committedItem_ == userItem_) {
        return;
    }
    const std::string item = *userItem_;
    const auto heard =
        std::chrono::duration_cast<milliseconds>(EventLoop::Clock::now() - userStartedAt_);
    send({{"type", "input_audio_buffer.speech_stopped"},
          {"item_id", item},
          {"audio_end_ms", heard.count()}});
    // The first utterance has a null previous_item_id; each later one names the utterance
    // committed before it.
    const json previous = lastUserItem_.empty() ? json(nullptr) : json(lastUserItem_);
    send({{"type", "input_audio_buffer.committed"},
          {"item_id", item},
          {"previous_item_id", previous}});
    // The user's item is created as completed with a null transcript; the words follow in the
    // transcription events.
    send({{"type", "conversation.item.created"},
          {"previous_item_id", previous},
          {"item",
           {{"id", item},
            {"object", "realtime.item"},
            {"type", "message"},
            {"role", "user"},
            {"status", "completed"},
            {"content", json::array({{{"type", "input_audio"}, {"transcript", nullptr}}})}}}});
    lastUserItem_ = item;
    committedItem_ = item;
}

void RealtimeConversation::userTranscribed(const std::string& text, const std::string& reply) {
    // A transcription with no open utterance first opens one, so the started, stopped and
    // committed events still come before it.
    if (!userItem_) {
        userStarted();
    }
    userStopped();
    // The utterance is closed here, so userItem() is already empty while its transcription is
    // still being sent.
    const std::string item = *std::exchange(userItem_, std::nullopt);
    std::string response;
    if (turns_) {
        // The model answers the committed utterance by calling the turn function.
        response = nextID("resp");
        // The response opens now, before any transcription. Its function call goes kCallDelay
        // after the completion, so with three words it goes at 340 + 150 = 490 ms.
        send({{"type", "response.created"},
              {"response",
               {{"id", response},
                {"object", "realtime.response"},
                {"status", "in_progress"},
                {"output", json::array()}}}});
    }
    const std::vector<std::string> words = wordsOf(text);
    for (std::size_t i = 0; i < words.size(); ++i) {
        later(kTranscriptionLead + kTranscriptionStep * static_cast<int>(i), [this, item,
                                                                              word = words[i]] {
            send({{"type", "conversation.item.input_audio_transcription.delta"},
                  {"item_id", item},
                  {"content_index", 0},
                  {"delta", word}});
            outlets_.publish("voice.user.transcript.partial", {{"item_id", item}, {"delta", word}});
        });
    }
    later(kTranscriptionLead + kTranscriptionStep * static_cast<int>(words.size()),
          [this, item, text, reply, response] {
              send({{"type", "conversation.item.input_audio_transcription.completed"},
                    {"item_id", item},
                    {"content_index", 0},
                    {"transcript", text}});
              outlets_.publish("voice.user.transcript.final", {{"item_id", item}, {"text", text}});
              // A non-empty response means canonical turns, and the reply argument then goes
              // unused.
              if (!response.empty()) {
                  later(kCallDelay, [this, response] { callTurnFunction(response); });
              } else if (!reply.empty()) {
                  agentSays(reply);
              }
          });
}

// Only an open utterance can go unheard. It is committed as usual and then reported as a failed
// transcription, with no reply or turn call.
void RealtimeConversation::userUnheard() {
    if (!userItem_) {
        return;
    }
    userStopped();
    const std::string item = *std::exchange(userItem_, std::nullopt);
    send({{"type", "conversation.item.input_audio_transcription.failed"},
          {"item_id", item},
          {"content_index", 0},
          {"error", {{"type", "transcription_error"}, {"message", "Nothing was recognised."}}}});
}

// Answers the response that userTranscribed opened. The call item is added as in progress with
// empty arguments, its arguments are finished as "{}", and the same item, now completed, closes
// the response.
void RealtimeConversation::callTurnFunction(const std::string& responseID) {
    const std::string callID = nextID("call");
    const std::string itemID = nextID("item");
    json item{{"id", itemID},
              {"object", "realtime.item"},
              {"type", "function_call"},
              {"status", "in_progress"},
              {"name", kTurnFunction},
              {"call_id", callID},
              {"arguments", ""}};
    send({{"type", "response.output_item.added"},
          {"response_id", responseID},
          {"output_index", 0},
          {"item", item}});
    send({{"type", "response.function_call_arguments.done"},
          {"response_id", responseID},
          {"item_id", itemID},
          {"output_index", 0},
          {"call_id", callID},
          {"name", kTurnFunction},
          {"arguments", "{}"}});
    item["status"] = "completed";
    item["arguments"] = "{}";
    completeResponse(responseID, item);
}

void RealtimeConversation::completeResponse(const std::string& responseID, const json& item) {
    send({{"type", "response.output_item.done"},
          {"response_id", responseID},
          {"output_index", 0},
          {"item", item}});
    send({{"type", "response.done"},
          {"response",
           {{"id", responseID},
            {"object", "realtime.response"},
            {"status", "completed"},
            {"output", json::array({item})}}}});
}

// Speech waits in the queue while another item is playing; spoke starts the next one.
void RealtimeConversation::agentSays(const std::string& text) {
    queued_.push_back({text});
    if (!speaking_) {
        startNextSpeech();
    }
}

// An empty queue clears speaking_ and returns.
void RealtimeConversation::startNextSpeech() {
    if (queued_.empty()) {
        speaking_ = false;
        return;
    }
    speaking_ = true;
    const std::string text = queued_.front().text;
    queued_.pop_front();
    const std::string responseID = nextID("resp");
    const std::string itemID = nextID("item");
    send({{"type", "response.created"},
          {"response",
           {{"id", responseID},
            {"object", "realtime.response"},
            {"status", "in_progress"},
            {"output", json::array()}}}});
    send({{"type", "response.output_item.added"},
          {"response_id", responseID},
          {"output_index", 0},
          {"item",
           {{"id", itemID},
            {"object", "realtime.item"},
            {"type", "message"},
            {"role", "assistant"},
            {"status", "in_progress"},
            {"content", json::array()}}}});
    // When synthesis gives nothing, the whole text becomes one word marked at sample 0 with no
    // samples, so its transcript goes out at once below.
    std::optional<SpokenText> spoken = SpeechSynthesizer::speak(text);
    if (!spoken) {
        spoken = SpokenText{.words = {text}, .wordStarts = {0}};
    }
    send({{"type", "output_audio_buffer.started"}, {"response_id", responseID}});
    const std::uint64_t connection = connection_;
    QueuedSpeech speech{
        .samples = std::move(spoken->samples),
        .marks = spoken->wordStarts,
        .onMark =
            [this, connection, responseID, itemID, words = spoken->words](std::size_t mark) {
                loop_.post([this, connection, responseID, itemID, word = words[mark]] {
                    if (connection != connection_) {
                        return;
                    }
                    send({{"type", "response.output_audio_transcript.delta"},
                          {"response_id", responseID},
                          {"item_id", itemID},
                          {"output_index", 0},
                          {"content_index", 0},
                          {"delta", word}});
                    outlets_.publish("voice.assistant.transcript.partial",
                                     {{"item_id", itemID}, {"delta", word}});
                });
            },
        .onEnd =
            [this, connection, responseID, itemID, text] {
                loop_.post([this, connection, responseID, itemID, text] {
                    spoke(connection, responseID, itemID, text);
                });
            },
    };
    // onMark and onEnd only post to the loop, so the deltas and the closing events run after this
    // returns, and speaking_ stays set until spoke runs.
    if (speech.samples.empty()) {
        // Nothing to hear: the transcript goes at once.
        for (std::size_t i = 0; i < speech.marks.size(); ++i) {
            speech.onMark(i);
        }
        speech.onEnd();
        return;
    }
    outlets_.play(std::move(speech));
}

// Drops an end of speech from an earlier connection. Otherwise it finishes the transcript and
// closes the response with the completed message item. It then stops the audio buffer, fires the
// spoken trigger with speaking_ already cleared, and starts the next queued item.
void RealtimeConversation::spoke(std::uint64_t connection,
                                 const std::string& responseID,
                                 const std::string& itemID,
                                 const std::string& text) {
    if (connection != connection_) {
        return;
    }
    send({{"type", "response.output_audio_transcript.done"},
          {"response_id", responseID},
          {"item_id", itemID},
          {"output_index", 0},
          {"content_index", 0},
          {"transcript", text}});
    outlets_.publish("voice.assistant.transcript.final", {{"item_id", itemID}, {"text", text}});
    const json item{{"id", itemID},
                    {"object", "realtime.item"},
                    {"type", "message"},
                    {"role", "assistant"},
                    {"status", "completed"},
                    {"content", json::array({{{"type", "output_audio"}, {"transcript", text}}})}};
    completeResponse(responseID, item);
    send({{"type", "output_audio_buffer.stopped"}, {"response_id", responseID}});
    speaking_ = false;
    outlets_.happened(Trigger::spoken);
    startNextSpeech();
}

// Every error is sent as an invalid_request_error with a null code.
void RealtimeConversation::reportError(const std::string& message) {
    send({{"type", "error"},
          {"error", {{"type", "invalid_request_error"}, {"code", nullptr}, {"message", message}}}});
}

}  // namespace voicedock::sim
