#include "ui/CaptionListModel.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <vector>

namespace voicedock::ui {
namespace {

VoiceCallCaption caption(std::uint8_t id, std::string text, bool final = false) {
    VoiceCallCaption result;
    result.id.bytes[0] = id;
    result.speaker = id % 2 ? "You" : "Mira";
    result.human = id % 2 != 0;
    result.text = std::move(text);
    result.final = final;
    return result;
}

QVariant role(const CaptionListModel& model, int row, CaptionListModel::Role name) {
    return model.data(model.index(row), name);
}

TEST(CaptionListModelTest, AGrowingCaptionChangesOneRowAndOnlyTheLastRowIsTheLatest) {
    CaptionListModel model;
    QSignalSpy revised(&model, &CaptionListModel::lastCaptionRevised);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    std::vector<VoiceCallCaption> captions{caption(1, "Hello", true), caption(2, "Hi")};
    model.update(captions);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(revised.count(), 1);
    EXPECT_FALSE(role(model, 0, CaptionListModel::latestRole).toBool());
    EXPECT_TRUE(role(model, 1, CaptionListModel::latestRole).toBool());

    captions[1].text = "Hi there";
    model.update(captions);
    EXPECT_EQ(revised.count(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(role(model, 1, CaptionListModel::textRole).toString(), "Hi there");

    // The same list again: nothing to tell.
    model.update(captions);
    EXPECT_EQ(revised.count(), 2);
    EXPECT_EQ(changed.count(), 1);

    captions[1].final = true;
    model.update(captions);
    EXPECT_EQ(revised.count(), 2);
    EXPECT_TRUE(role(model, 1, CaptionListModel::finalRole).toBool());

    captions.push_back(caption(3, "Next"));
    model.update(captions);
    EXPECT_EQ(revised.count(), 3);
    EXPECT_FALSE(role(model, 1, CaptionListModel::latestRole).toBool());
    EXPECT_TRUE(role(model, 2, CaptionListModel::latestRole).toBool());
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(reset.count(), 0);
}

TEST(CaptionListModelTest, CaptionsDroppedFromTheFrontAreRemovedRows) {
    CaptionListModel model;
    model.update({caption(1, "a", true), caption(2, "b", true), caption(3, "c")});
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.update({caption(2, "b", true), caption(3, "c"), caption(4, "d")});
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(role(model, 0, CaptionListModel::textRole).toString(), "b");
    EXPECT_EQ(role(model, 2, CaptionListModel::textRole).toString(), "d");

    // A list that does not continue the old one starts over.
    model.update({caption(9, "z")});
    EXPECT_EQ(model.rowCount(), 1);
    model.update({});
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace voicedock::ui
