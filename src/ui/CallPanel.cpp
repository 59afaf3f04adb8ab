/*
 * Prepares a Quick view for the call panel: it sets the view's background colour and installs a
 * key filter on the view that turns Escape into a close request on the model.
 */
#include "ui/CallPanel.h"

#include <QKeyEvent>
#include <QQuickView>

namespace voicedock::ui {

namespace {

class EscapeCloses final : public QObject {
  public:
    EscapeCloses(CallViewModel& model, QObject* parent) : QObject(parent), model_(model) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            model_.close();
            // Consuming the key keeps Escape from reaching the view's items; every other event
            // passes through.
            return true;
        }
        return false;
    }

  private:
    CallViewModel& model_;
};

}  // namespace

void loadCallPanel(QQuickView& view, CallViewModel& model, VoiceHostStyle&) {
    view.setColor(QColor(40, 40, 48));
    // The view is the filter's parent, so the filter is freed with the view; the model it refers
    // to must outlive the view.
    view.installEventFilter(new EscapeCloses(model, &view));
}

}  // namespace voicedock::ui
