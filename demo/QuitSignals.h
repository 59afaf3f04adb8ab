#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

// SIGTERM, SIGINT and SIGHUP close the demo the way its window's close button does, so that
// the helper still gets to end its call.
class QuitSignals : public QObject {
  public:
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals() override;

  private:
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};
