#pragma once

#include "host/VoiceDockChrome.h"

#include <QObject>

#include <optional>

namespace voicedock::ui {

// The host's chrome as the panel's views see it.
class VoiceHostStyle : public QObject {
  public:
    explicit VoiceHostStyle(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<VoiceDockChrome>& chrome() const { return chrome_; }
    void setChrome(std::optional<VoiceDockChrome> chrome) { chrome_ = std::move(chrome); }
    // maskedCorners: 1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left.
    void setCorners(double radius, int maskedCorners, bool clip) {
        radius_ = radius;
        maskedCorners_ = maskedCorners;
        clip_ = clip;
    }

  private:
    std::optional<VoiceDockChrome> chrome_;
    double radius_ = 0;
    int maskedCorners_ = 0;
    bool clip_ = false;
};

}  // namespace voicedock::ui
