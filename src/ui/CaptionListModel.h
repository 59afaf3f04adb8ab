#pragma once

#include "call/VoiceCallModel.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <vector>

namespace voicedock::ui {

// The call's captions as rows for the caption list. Updates are told row by row (appended,
// changed, dropped from the front), so that a caption growing word by word relays out one
// row only.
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
    struct Row {
        Uuid id;
        QString speaker;
        QString text;
        bool final = false;
    };
    static Row rowOf(const VoiceCallCaption& caption);
    void changeRow(int index, Row row);

    std::vector<Row> rows_;
};

}  // namespace voicedock::ui
