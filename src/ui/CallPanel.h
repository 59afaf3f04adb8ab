#pragma once

class QQuickView;

namespace voicedock::ui {

class CallViewModel;
class VoiceHostStyle;

// Puts the call panel (the host wrapper around the call view) into `view`, sized to the view,
// on a transparent background so that rounded corners show on an ARGB window. The model and
// the style must outlive the view's content.
void loadCallPanel(QQuickView& view, CallViewModel& model, VoiceHostStyle& style);

}  // namespace voicedock::ui
