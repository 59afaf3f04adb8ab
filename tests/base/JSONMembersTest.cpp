/*
 * Tests json_members' two ways of reading an object: lenient lookups that give a null pointer for
 * a missing member, a wrong type or a non-object, and a strict Reader whose ok flag turns false on
 * a required member that is missing or null, or on any member of the wrong type.
 */
#include "base/JSONMembers.h"

#include <gtest/gtest.h>

namespace voicedock {
namespace {

TEST(JSONMembersTest, LenientReadsAnswerNothingForAnythingButTheRightType) {
    const nlohmann::json event = {{"type", "x"}, {"count", 3}, {"none", nullptr}};
    ASSERT_NE(json_members::textMember(event, "type"), nullptr);
    EXPECT_EQ(*json_members::textMember(event, "type"), "x");
    EXPECT_EQ(json_members::textMember(event, "count"), nullptr);
    EXPECT_EQ(json_members::textMember(event, "none"), nullptr);
    EXPECT_EQ(json_members::textMember(event, "missing"), nullptr);
    // member still finds a member whose value is null, where textMember reports none.
    EXPECT_NE(json_members::member(event, "none"), nullptr);
    for (const nlohmann::json& notAnObject :
         {nlohmann::json::array({"type"}), nlohmann::json("type"), nlohmann::json()}) {
        EXPECT_EQ(json_members::member(notAnObject, "type"), nullptr) << notAnObject.dump();
    }
}

TEST(JSONMembersTest, StrictReaderTreatsNullAsAbsentAndAWrongTypeAsFailure) {
    const nlohmann::json launch = {{"name", "a"}, {"flag", nullptr}, {"number", "1"}};
    json_members::Reader reader{launch};
    EXPECT_EQ(reader.requiredString("name"), "a");
    EXPECT_EQ(reader.optionalBool("flag"), std::nullopt);
    EXPECT_TRUE(reader.ok);
    // The string "1" is not converted: the call yields 0 and clears ok.
    EXPECT_EQ(reader.requiredNumber("number"), 0);
    EXPECT_FALSE(reader.ok);

    json_members::Reader missing{launch};
    // A fresh Reader, because ok is already false on the first one; a null value counts as missing
    // for a required member.
    EXPECT_EQ(missing.requiredMember("flag"), nullptr);
    EXPECT_FALSE(missing.ok);
}

}  // namespace
}  // namespace voicedock
