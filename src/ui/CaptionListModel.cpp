#include "ui/CaptionListModel.h"

#include <algorithm>

namespace voicedock::ui {

CaptionListModel::CaptionListModel(QObject* parent) : QAbstractListModel(parent) {}

CaptionListModel::Row CaptionListModel::rowOf(const VoiceCallCaption& caption) {
    return {caption.id, QString::fromStdString(caption.speaker),
            QString::fromStdString(caption.text), caption.final};
}

void CaptionListModel::update(const std::vector<VoiceCallCaption>& captions) {
    const int oldCount = static_cast<int>(rows_.size());
    const bool hadLast = !rows_.empty();
    const Uuid oldLastID = hadLast ? rows_.back().id : Uuid{};
    const QString oldLastText = hadLast ? rows_.back().text : QString();

    // Captions leave only from the front (the history's limit); find where the old rows
    // continue in the new list.
    std::size_t dropped = 0;
    while (dropped < rows_.size() && (captions.empty() || rows_[dropped].id != captions[0].id)) {
        ++dropped;
    }
    const std::size_t kept = rows_.size() - dropped;
    const bool continues =
        kept <= captions.size() &&
        std::equal(
            rows_.begin() + static_cast<std::ptrdiff_t>(dropped), rows_.end(), captions.begin(),
            [](const Row& row, const VoiceCallCaption& caption) { return row.id == caption.id; });
    if (!continues) {
        beginResetModel();
        rows_.clear();
        for (const auto& caption : captions) {
            rows_.push_back(rowOf(caption));
        }
        endResetModel();
    } else {
        if (dropped > 0) {
            beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
            rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(dropped));
            endRemoveRows();
        }
        for (std::size_t i = 0; i < kept; ++i) {
            changeRow(static_cast<int>(i), rowOf(captions[i]));
        }
        if (captions.size() > kept) {
            const int first = static_cast<int>(kept);
            if (kept > 0) {
                // The old last row is no longer the latest.
                const QModelIndex previous = index(first - 1);
                emit dataChanged(previous, previous, {latestRole});
            }
            beginInsertRows({}, first, static_cast<int>(captions.size()) - 1);
            for (std::size_t i = kept; i < captions.size(); ++i) {
                rows_.push_back(rowOf(captions[i]));
            }
            endInsertRows();
        }
    }
    if (static_cast<int>(rows_.size()) != oldCount) {
        emit countChanged();
    }
    if (!rows_.empty() &&
        (!hadLast || rows_.back().id != oldLastID || rows_.back().text != oldLastText)) {
        emit lastCaptionRevised();
    }
}

void CaptionListModel::changeRow(int index, Row row) {
    Row& current = rows_[static_cast<std::size_t>(index)];
    QList<int> roles;
    if (row.speaker != current.speaker) {
        roles.append(speakerRole);
    }
    if (row.text != current.text) {
        roles.append(textRole);
    }
    if (row.final != current.final) {
        roles.append(finalRole);
    }
    if (roles.isEmpty()) {
        return;
    }
    current = std::move(row);
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed, roles);
}

int CaptionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CaptionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case speakerRole:
            return row.speaker;
        case textRole:
            return row.text;
        case finalRole:
            return row.final;
        case latestRole:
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
