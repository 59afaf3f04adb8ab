#pragma once

#include "ui/CallViewModel.h"
#include "ui/VoiceHostStyle.h"

class QQuickView;

namespace voicedock::ui {

void loadCallPanel(QQuickView& view, CallViewModel& model, VoiceHostStyle& style);

}  // namespace voicedock::ui
