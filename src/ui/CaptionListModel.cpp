/*
 * Keeps the caption list's rows in step with the call's caption vector and tells views about each
 * change through Qt's finest model signals. update walks the old rows against the new captions
 * once. Rows whose id matches the next caption are refreshed in place through changeRow, runs of
 * rows that match nothing are removed together, and captions past the kept rows are appended. It
 * then moves the latest flag, reports count changes and raises lastCaptionRevised when the last
 * row is new or its text changed. data turns a row into Qt values only for the role a view asks
 * for.
 */
#include "ui/CaptionListModel.h"

#include <optional>

namespace voicedock::ui {

namespace {

QString qString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CaptionListModel::CaptionListModel(QObject* parent) : QAbstractListModel(parent) {}

void CaptionListModel::update(const std::vector<VoiceCallCaption>& captions) {
    const int oldCount = rowCount();
    // Empty when there were no rows, so any id later compares unequal to it.
    const std::optional<Uuid> oldLast =
        rows_.empty() ? std::nullopt : std::optional<Uuid>(rows_.back().id);
    bool lastTextChanged = false;

    // Captions are appended, changed in place and removed (from the front by the history's
    // limit, anywhere by sealing), never reordered: walk both lists once, changing the rows
    // that continue and removing the runs that do not.
    std::size_t row = 0;
    std::size_t next = 0;
    // True when row `at` is the caption expected next; false once every caption is matched, so any
    // leftover rows count as removed.
    const auto continuesAt = [&](std::size_t at) {
        return next < captions.size() && rows_[at].id == captions[next].id;
    };
    while (row < rows_.size()) {
        if (continuesAt(row)) {
            const bool textChanged = changeRow(static_cast<int>(row), captions[next]);
            // Only a text change in the final caption counts for lastCaptionRevised; `next + 1 ==
            // captions.size()` picks out that caption.
            if (textChanged && next + 1 == captions.size()) {
                lastTextChanged = true;
            }
            ++row;
            ++next;
            continue;
        }
        // Extends the run of rows that do not continue, so that one beginRemoveRows covers it.
        // Example: rows A B C D and captions A D give a run from B that stops at D, and B and C go
        // in one step.
        std::size_t end = row + 1;
        while (end < rows_.size() && !continuesAt(end)) {
            ++end;
        }
        beginRemoveRows({}, static_cast<int>(row), static_cast<int>(end) - 1);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row),
                    rows_.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
    }
    // Here `next` equals `kept`, since each kept row matched one caption in turn, so the kept rows
    // are exactly the first `kept` captions.
    const std::size_t kept = rows_.size();
    const bool appends = captions.size() > kept;
    // Example: kept A B with B the old last and appends true gives true == true, so B loses the
    // latest flag. Kept A after B went, with no appends, gives false == false, so A gains it. In
    // the other two cases the last row is either unchanged or freshly inserted, and the insertion
    // itself reports it.
    if (kept > 0 && (rows_.back().id == oldLast) == appends) {
        // The old latest row is followed by new ones, or a kept row became the latest as
        // the rows after it went.
        const QModelIndex turned = index(static_cast<int>(kept) - 1);
        emit dataChanged(turned, turned, {latestRole});
    }
    if (appends) {
        beginInsertRows({}, static_cast<int>(kept), static_cast<int>(captions.size()) - 1);
        rows_.insert(rows_.end(), captions.begin() + static_cast<std::ptrdiff_t>(kept),
                     captions.end());
        endInsertRows();
    }
    if (rowCount() != oldCount) {
        emit countChanged();
    }
    // Compares ids, not positions: the last row counts as new after appends and also after the
    // former last was removed.
    if (!rows_.empty() && (rows_.back().id != oldLast || lastTextChanged)) {
        emit lastCaptionRevised();
    }
}

// Collects only the roles whose values differ, so an unchanged caption emits nothing and is not
// copied. A change of `cut` counts as a text change because it adds or drops the shown prefix.
bool CaptionListModel::changeRow(int index, const VoiceCallCaption& caption) {
    VoiceCallCaption& current = rows_[static_cast<std::size_t>(index)];
    QList<int> roles;
    if (caption.speaker != current.speaker) {
        roles.append(speakerRole);
    }
    const bool textChanged = caption.text != current.text || caption.cut != current.cut;
    if (textChanged) {
        roles.append(textRole);
    }
    if (caption.final != current.final) {
        roles.append(finalRole);
    }
    if (roles.isEmpty()) {
        return false;
    }
    current = caption;
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed, roles);
    return textChanged;
}

int CaptionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CaptionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const VoiceCallCaption& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case speakerRole:
            return qString(row.speaker);
        case textRole:
            return row.cut ? QString(kCutMark) + qString(row.text) : qString(row.text);
        case finalRole:
            return row.final;
        case latestRole:
            // Derived from position, which is why update announces latestRole whenever the last
            // row changes.
            return index.row() == static_cast<int>(rows_.size()) - 1;
        default:
            return {};
    }
}

QHash<int, QByteArray> CaptionListModel::roleNames() const {
    return {
        {speakerRole, "speaker"},
        {textRole, "text"},
        {finalRole, "isFinal"},
        {latestRole, "isLatest"},
    };
}

}  // namespace voicedock::ui
