/*
 * Tests CaptionListModel::update, which compares a new list of captions with its rows and emits
 * fine-grained row signals instead of a model reset. The cases cover a growing caption, the latest
 * role moving to the last row, captions dropped from the front, blank captions removed, and the
 * cut mark. lastCaptionRevised fires only when the last caption's text changes or a new last row
 * arrives.
 */
#include "ui/CaptionListModel.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <vector>

namespace voicedock::ui {
namespace {

// Odd IDs give a human caption and even IDs the other speaker. Only the first ID byte is set,
// which is enough to keep these IDs apart.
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

// The first update inserts both rows at once, and the append later gives the second insertion. A
// change to only the final flag updates finalRole without counting as a revision. No case resets
// the model.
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

    // Caption 1 drops from the front and caption 4 is appended: one removal, no reset.
    model.update({caption(2, "b", true), caption(3, "c"), caption(4, "d")});
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(role(model, 0, CaptionListModel::textRole).toString(), "b");
    EXPECT_EQ(role(model, 2, CaptionListModel::textRole).toString(), "d");

    // A list that does not continue the old one replaces it, row by row too.
    model.update({caption(9, "z")});
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(role(model, 0, CaptionListModel::textRole).toString(), "z");
    model.update({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 0);
}

TEST(CaptionListModelTest, SealingAwayCaptionsRemovesOnlyTheirRows) {
    CaptionListModel model;
    // Captions 2 and 4 hold only whitespace, and caption 3 has a trailing space.
    model.update({caption(1, "a", true), caption(2, " "), caption(3, "c "), caption(4, " ")});
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy revised(&model, &CaptionListModel::lastCaptionRevised);

    // The blank captions are dropped, and caption 3 is sealed as the trimmed "c". The rows go one
    // at a time: caption 2 at row 1, then caption 4, which has moved up to row 2 by then.
    model.update({caption(1, "a", true), caption(3, "c", true)});
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed[0].at(1).toInt(), 1);  // first the row of caption 2, then that of 4
    EXPECT_EQ(removed[1].at(1).toInt(), 2);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(role(model, 1, CaptionListModel::textRole).toString(), "c");
    EXPECT_TRUE(role(model, 1, CaptionListModel::latestRole).toBool());
    // Caption 3's text and its new place as the latest; the first row is left alone.
    for (const QList<QVariant>& change : changed) {
        EXPECT_EQ(change.at(0).toModelIndex().row(), 1);
    }
    EXPECT_EQ(revised.count(), 1);
}

TEST(CaptionListModelTest, ACutCaptionShowsTheMarkBeforeItsText) {
    // A cut caption's text is shown after kCutMark. Clearing cut is a single dataChanged that
    // drops the mark again.
    CaptionListModel model;
    VoiceCallCaption cut = caption(1, "newest words");
    cut.cut = true;
    model.update({cut});
    EXPECT_EQ(role(model, 0, CaptionListModel::textRole).toString(),
              QString(CaptionListModel::kCutMark) + "newest words");

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    cut.cut = false;  // the complete transcript came, and fits
    model.update({cut});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(role(model, 0, CaptionListModel::textRole).toString(), "newest words");
}

}  // namespace
}  // namespace voicedock::ui
