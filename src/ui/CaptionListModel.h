#pragma once

#include "call/VoiceCallModel.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <vector>

namespace voicedock::ui {

// The call's captions as rows for the caption list. Updates are told row by row (appended,
// changed, dropped from the front), so that a caption growing word by word relays out one
// row only. Rows keep the captions as they came and are compared as such: a refresh turns
// into Qt text only what a view asks for, never the whole history. A cut caption's text
// starts with `kCutMark`.
class CaptionListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call view model owns the captions.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

  public:
    enum Role {
        speakerRole = Qt::UserRole + 1,
        textRole,
        finalRole,
        latestRole,
    };

    static constexpr char16_t kCutMark = u'\u2026';

    explicit CaptionListModel(QObject* parent = nullptr);

    void update(const std::vector<VoiceCallCaption>& captions);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void countChanged();
    // A caption was added, or the last caption's text changed.
    void lastCaptionRevised();

  private:
    // True when the row's text changed.
    bool changeRow(int index, const VoiceCallCaption& caption);

    std::vector<VoiceCallCaption> rows_;
};

}  // namespace voicedock::ui
