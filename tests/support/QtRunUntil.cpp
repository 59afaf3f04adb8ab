/*
 * Spins a local Qt event loop that checks `done` every millisecond and quits when it holds or when
 * a single-shot timer at `limit` fires; the final check of `done` decides the result.
 */
#include "support/RunUntil.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace voicedock::testing {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(1);
    QTimer::singleShot(static_cast<int>(limit.count()), &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

}  // namespace voicedock::testing
