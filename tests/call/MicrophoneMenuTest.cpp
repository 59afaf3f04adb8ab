/*
 * Tests MicrophoneMenu, which holds the reported device list, the selected and the preferred
 * microphone, and a selection-failed flag, and announces each property it assigns through an
 * ObserverList. Each test builds a menu over a defaults map seeded with "mic-b" under kKey. The
 * test records the announced properties, in order, in seen.
 */
#include "call/MicrophoneMenu.h"

#include "call/MemoryUserDefaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace voicedock::testing {
namespace {

using ::testing::ElementsAre;

constexpr const char* kKey = "preferredMicrophone";

const MicrophoneMenu::Devices kDevices{{"mic-a", "Desk"}, {"mic-b", "Headset"}};

class MicrophoneMenuTest : public ::testing::Test {
  protected:
    MicrophoneMenuTest() {
        (*stored)[kKey] = "mic-b";
        subscription = observers.subscribe([this](VoiceCallProperty p) { seen.push_back(p); });
    }

    ObserverList<VoiceCallProperty> observers;
    std::shared_ptr<MemoryUserDefaults::Values> stored =
        std::make_shared<MemoryUserDefaults::Values>();
    std::vector<VoiceCallProperty> seen;
    Subscription subscription;
};

TEST_F(MicrophoneMenuTest, StartsOnThePreferenceKeptInTheDefaults) {
    const MicrophoneMenu menu(observers, std::make_unique<MemoryUserDefaults>(stored), kKey);
    EXPECT_EQ(menu.preferredID(), "mic-b");
    EXPECT_TRUE(menu.microphones().empty());
    EXPECT_EQ(menu.selectedID(), std::nullopt);
    EXPECT_TRUE(seen.empty());
}

TEST_F(MicrophoneMenuTest, AReportAssignsOnlyWhatChanged) {
    MicrophoneMenu menu(observers, std::make_unique<MemoryUserDefaults>(stored), kKey);
    // Both the list and the selection differ from the empty start, so both are announced. The
    // failure flag stays false and is not announced.
    menu.report(kDevices, "mic-a", false);
    EXPECT_THAT(
        seen, ElementsAre(VoiceCallProperty::microphones, VoiceCallProperty::selectedMicrophoneID));
    seen.clear();
    // An identical report changes nothing, so nothing is announced.
    menu.report(kDevices, "mic-a", false);
    EXPECT_TRUE(seen.empty());
    menu.report(kDevices, "mic-a", true);
    EXPECT_THAT(seen, ElementsAre(VoiceCallProperty::microphoneSelectionFailed));
    EXPECT_TRUE(menu.selectionFailed());
    // offers looks only at the reported list: mic-b is listed though mic-a is selected, and mic-c
    // is not listed.
    EXPECT_TRUE(menu.offers("mic-b"));
    EXPECT_FALSE(menu.offers("mic-c"));
}

TEST_F(MicrophoneMenuTest, AFailedPickStaysUntilTheSelectionChanges) {
    MicrophoneMenu menu(observers, std::make_unique<MemoryUserDefaults>(stored), kKey);
    menu.report(kDevices, "mic-a", false);
    // pickFailed sets the flag. A report with the same selection and no route failure leaves it
    // set; a changed selection (mic-a to mic-b) clears it.
    menu.pickFailed();
    menu.report(kDevices, "mic-a", false);
    EXPECT_TRUE(menu.selectionFailed());
    menu.report(kDevices, "mic-b", false);
    EXPECT_FALSE(menu.selectionFailed());
}

TEST_F(MicrophoneMenuTest, APickIsKeptAsThePreferenceAndTheSystemDefaultForgetsIt) {
    MicrophoneMenu menu(observers, std::make_unique<MemoryUserDefaults>(stored), kKey);
    menu.picked("mic-a");
    EXPECT_EQ(menu.selectedID(), "mic-a");
    EXPECT_EQ(menu.preferredID(), "mic-a");
    EXPECT_EQ(stored->at(kKey), "mic-a");
    // nullopt stands for the system default. The preference becomes empty and the key is removed
    // from the store rather than written as an empty value.
    menu.picked(std::nullopt);
    EXPECT_EQ(menu.preferredID(), std::nullopt);
    EXPECT_FALSE(stored->contains(kKey));
}

TEST_F(MicrophoneMenuTest, ClearingAssignsEveryPropertyInOrder) {
    MicrophoneMenu menu(observers, std::make_unique<MemoryUserDefaults>(stored), kKey);
    menu.report(kDevices, "mic-a", true);
    seen.clear();
    // All three properties are announced in a fixed order. The stored preference is not touched,
    // so it is still mic-b.
    menu.clear();
    EXPECT_THAT(seen,
                ElementsAre(VoiceCallProperty::microphones, VoiceCallProperty::selectedMicrophoneID,
                            VoiceCallProperty::microphoneSelectionFailed));
    EXPECT_TRUE(menu.microphones().empty());
    EXPECT_FALSE(menu.selectionFailed());
    EXPECT_EQ(menu.preferredID(), "mic-b");
}

}  // namespace
}  // namespace voicedock::testing
