#pragma once

#include "async/Scheduler.h"
#include "call/VoiceCall.h"

#include <QObject>

#include <functional>
#include <memory>

namespace voicedock::ui {

class CallViewModel : public QObject {
  public:
    CallViewModel(std::shared_ptr<VoiceCall> call,
                  async::Scheduler& scheduler,
                  std::function<void()> close,
                  QObject* parent = nullptr)
        : QObject(parent), call_(std::move(call)), close_(std::move(close)) {
        static_cast<void>(scheduler);
    }

    void close() { close_(); }

  private:
    std::shared_ptr<VoiceCall> call_;
    std::function<void()> close_;
};

}  // namespace voicedock::ui
