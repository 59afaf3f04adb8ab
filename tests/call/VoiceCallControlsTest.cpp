/*
 * Tests a voice call's user controls through the VoiceCallTest fixture: mute, microphone choice
 * and its stored per-brand preference, visibility, and language and appearance changes. Each test
 * checks what reaches the fake peer, the defaults store and the observers.
 */
#include "call/VoiceCallTest.h"

#include <gmock/gmock.h>

namespace voicedock::testing {

using namespace std::chrono_literals;
namespace {

using ::testing::ElementsAre;

// The preference key for the default grant's brand; a grant of another brand uses its own key.
constexpr const char* kPreferenceKey = "privateVoice.orvane.preferredMicrophoneUID";

const std::vector<audio::MicrophoneDevice> kDevices{{"mic-a", "Desk"}, {"mic-b", "Headset"}};

TEST_F(VoiceCallTest, MuteWaitsForTheMicrophoneAndStopsAtTheEnd) {
    // Mute is ignored before start, while permission is pending, and after the end. Once a peer
    // exists mute is passed to it, and ready keeps a mute chosen while connecting.
    call->toggleMute();
    EXPECT_FALSE(call->muted());
    call->start();
    settle();
    call->toggleMute();
    EXPECT_FALSE(call->muted());
    EXPECT_FALSE(call->canMute());

    permission->answer(true);
    settle();
    EXPECT_TRUE(call->canMute());
    FakePeer& peer = peers->last();
    call->toggleMute();
    EXPECT_TRUE(call->muted());
    EXPECT_EQ(peer.mutes.back(), true);
    peer.ready();
    EXPECT_EQ(peer.mutes.back(), true);
    call->toggleMute();
    EXPECT_EQ(peer.mutes.back(), false);

    static_cast<void>(endCall(false));
    call->toggleMute();
    EXPECT_FALSE(call->muted());
    EXPECT_FALSE(call->canMute());
}

TEST_F(VoiceCallTest, MuteChosenWhileReconnectingReachesTheNextPeer) {
    FakePeer& first = goLive();
    first.fail();
    settle();
    // A mute chosen with no peer reaches the next peer, which stays muted after ready, so two true
    // entries are recorded.
    call->toggleMute();
    advance(650ms);
    FakePeer& second = peers->last();
    second.ready();
    EXPECT_THAT(second.mutes, ElementsAre(true, true));
    call->toggleMute();
    EXPECT_EQ(second.mutes.back(), false);
}

TEST_F(VoiceCallTest, MicrophoneChoiceFailsAndRecovers) {
    FakePeer& peer = goLive();
    peer.reportMicrophones(kDevices, std::nullopt, false);

    // Unknown devices are not even tried.
    call->selectMicrophone("mic-z");
    // An ID that is not in the last report is never passed to the peer, and no failure is shown.
    EXPECT_EQ(std::count(peer.calls.begin(), peer.calls.end(), "selectMicrophone(mic-z)"), 0);
    EXPECT_FALSE(call->microphoneSelectionFailed());

    // The peer refuses the switch: the failure is shown, the selection stays as reported, and
    // nothing is stored.
    peer.script.microphoneSwitches = false;
    call->selectMicrophone("mic-b");
    EXPECT_EQ(peer.calls.back(), "selectMicrophone(mic-b)");
    EXPECT_TRUE(call->microphoneSelectionFailed());
    EXPECT_EQ(call->selectedMicrophoneID(), std::nullopt);
    EXPECT_TRUE(storedDefaults->empty());

    // The peer's next report keeps the failure shown while its selection stays.
    peer.reportMicrophones(kDevices, std::nullopt, false);
    // A report whose selection has not changed since the refusal keeps the failure shown.
    EXPECT_TRUE(call->microphoneSelectionFailed());

    peer.script.microphoneSwitches = true;
    // A successful switch clears the failure, selects the device and stores it as the preference.
    call->selectMicrophone("mic-b");
    EXPECT_FALSE(call->microphoneSelectionFailed());
    EXPECT_EQ(call->selectedMicrophoneID(), "mic-b");
    EXPECT_EQ(storedDefaults->at(kPreferenceKey), "mic-b");
    peer.reportMicrophones(kDevices, "mic-b", false);
    EXPECT_FALSE(call->microphoneSelectionFailed());

    // A later route failure shows, and goes with the route.
    peer.reportMicrophones(kDevices, "mic-b", true);
    // A failure the peer reports is shown, and clears with the next report that has no failure.
    EXPECT_TRUE(call->microphoneSelectionFailed());
    peer.reportMicrophones(kDevices, "mic-b", false);
    EXPECT_FALSE(call->microphoneSelectionFailed());
}

TEST_F(VoiceCallTest, ANewSelectionFromThePeerClearsAnEarlierRefusal) {
    FakePeer& peer = goLive();
    peer.reportMicrophones(kDevices, "mic-a", false);
    peer.script.microphoneSwitches = false;
    call->selectMicrophone("mic-b");
    ASSERT_TRUE(call->microphoneSelectionFailed());
    // The selection moved from mic-a to the default, so the earlier refusal is cleared.
    peer.reportMicrophones(kDevices, std::nullopt, false);
    EXPECT_FALSE(call->microphoneSelectionFailed());
}

TEST_F(VoiceCallTest, ChoosingTheSystemDefaultForgetsThePreference) {
    (*storedDefaults)[kPreferenceKey] = "mic-a";
    create(defaultGrant());
    FakePeer& peer = goLive();
    EXPECT_EQ(peer.calls.front(), "observeMicrophones(mic-a)");
    peer.reportMicrophones(kDevices, "mic-a", false);

    // nullopt is sent to the peer as "default" and removes the stored key. After that, both the
    // reconnect and a new call observe the default.
    call->selectMicrophone(std::nullopt);
    EXPECT_EQ(peer.calls.back(), "selectMicrophone(default)");
    EXPECT_EQ(call->selectedMicrophoneID(), std::nullopt);
    EXPECT_FALSE(storedDefaults->contains(kPreferenceKey));

    // The next connection of this call, and the next call, start on the default.
    peer.fail();
    advance(650ms);
    EXPECT_EQ(peers->last().calls.front(), "observeMicrophones(default)");
    create(defaultGrant());
    goLive();
    EXPECT_EQ(peers->last().calls.front(), "observeMicrophones(default)");
}

TEST_F(VoiceCallTest, ThePreferenceIsKeptPerBrand) {
    // A grant of another brand writes under that brand's key and leaves the default brand's key
    // absent.
    VoiceGrant grant = defaultGrant();
    grant.brand = "tiravo";
    create(grant);
    FakePeer& peer = goLive();
    peer.reportMicrophones(kDevices, std::nullopt, false);
    call->selectMicrophone("mic-a");
    EXPECT_EQ(storedDefaults->at("privateVoice.tiravo.preferredMicrophoneUID"), "mic-a");
    EXPECT_FALSE(storedDefaults->contains(kPreferenceKey));
    // The chosen microphone follows into the next connection.
    peer.fail();
    advance(650ms);
    EXPECT_EQ(peers->last().calls.front(), "observeMicrophones(mic-a)");
}

TEST_F(VoiceCallTest, MicrophoneChoiceNeedsALivePeer) {
    // Neither before start nor after the peer fails is the choice passed to a peer.
    call->selectMicrophone(std::nullopt);
    FakePeer& peer = goLive();
    peer.fail();
    settle();
    call->selectMicrophone(std::nullopt);
    EXPECT_EQ(std::count_if(peer.calls.begin(), peer.calls.end(),
                            [](const std::string& c) { return c.starts_with("selectMicrophone"); }),
              0);
}

TEST_F(VoiceCallTest, VisibilityOnlyReachesTheHeartbeat) {
    FakePeer& peer = goLive();
    const std::size_t calls = peer.calls.size();
    notifications.clear();
    // Visibility changes raise no notifications, make no peer calls and leave the phase alone.
    call->setVisible(false);
    call->setVisible(true);
    EXPECT_TRUE(notifications.empty());
    EXPECT_EQ(peer.calls.size(), calls);
    EXPECT_EQ(call->phase(), Phase::listening);
}

TEST_F(VoiceCallTest, ALanguageSwitchRelabelsCaptionsButNotTheGreeting) {
    // Without an agent name or preferred language, captions are labelled in the locale's words. A
    // regional form of the same language changes only the appearance. A switch to another language
    // relabels the existing captions and the agent name, but keeps their text and whether they are
    // final.
    VoiceGrant grant = defaultGrant();
    grant.agentName.reset();
    grant.preferredLanguage.reset();
    grant.locale = "fr";
    grant.appearance = "dark";
    create(grant);
    EXPECT_EQ(call->appearance(), "dark");
    FakePeer& peer = goLive();
    peer.event(providerEvent("conversation.item.input_audio_transcription.completed",
                             {{"item_id", "u1"}, {"transcript", "Bonjour"}}));
    peer.event(agentDelta("a1", "Salut"));
    EXPECT_EQ(call->captions()[0].speaker, "Vous");
    EXPECT_EQ(call->captions()[1].speaker, "Agent");

    // The same language in another region changes only the appearance.
    notifications.clear();
    call->updatePresentation("fr_CA", "dark");
    call->updatePresentation("fr-CA", "light");
    EXPECT_THAT(notifications, ElementsAre(Property::appearance));
    EXPECT_EQ(call->appearance(), "light");
    EXPECT_EQ(call->locale(), "fr");

    notifications.clear();
    call->updatePresentation("es", "light");
    EXPECT_THAT(notifications, ElementsAre(Property::copy, Property::captions));
    EXPECT_EQ(call->locale(), "es");
    EXPECT_EQ(call->copy().text(VoiceCopy::Key::you), "Tú");
    EXPECT_EQ(call->captions()[0].speaker, "Tú");
    EXPECT_EQ(call->captions()[1].speaker, "Agente");
    EXPECT_EQ(call->captions()[0].text, "Bonjour");
    EXPECT_TRUE(call->captions()[0].final);
    EXPECT_EQ(call->agentName(), "Agente");

    // New captions take the new words; the greeting keeps what the grant fixed.
    peer.event(providerEvent("conversation.item.input_audio_transcription.completed",
                             {{"item_id", "u2"}, {"transcript", "Hola"}}));
    EXPECT_EQ(call->captions()[2].speaker, "Tú");
    // After 1400 ms no greeting has been sent, because the user's speech withdrew it.
    advance(1400ms);
    EXPECT_TRUE(peer.greetings.empty());  // withdrawn by the speech above
}

TEST_F(VoiceCallTest, TheGreetingKeepsItsLanguageAfterALanguageSwitch) {
    // The greeting's language and agent name are fixed when the call is created; a later switch to
    // German changes only the locale.
    VoiceGrant grant = defaultGrant();
    grant.agentName.reset();
    grant.preferredLanguage.reset();
    grant.locale = "fr";
    create(grant);
    FakePeer& peer = goLive();
    call->updatePresentation("de", "system");
    EXPECT_EQ(call->locale(), "de");
    advance(1400ms);
    ASSERT_EQ(peer.greetings.size(), 1u);
    EXPECT_EQ(peer.greetings[0].language, "French");
    EXPECT_EQ(peer.greetings[0].agentName, "Agent");
}

TEST_F(VoiceCallTest, NamedAgentsKeepTheirNameAcrossLanguages) {
    // The grant gives the agent a name, so captions and agentName keep it after the language
    // switch.
    FakePeer& peer = goLive();
    peer.event(agentDelta("a1", "Hi"));
    call->updatePresentation("ja", "system");
    EXPECT_EQ(call->captions()[0].speaker, "Mira");
    EXPECT_EQ(call->agentName(), "Mira");
}

}  // namespace
}  // namespace voicedock::testing
