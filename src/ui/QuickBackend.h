#pragma once

namespace voicedock::ui {

enum class QuickBackend { gpu, software };

// Chooses the Qt Quick backend before the first window: the software renderer when OpenGL is
// only a CPU rasterizer (llvmpipe and the like) or missing, since it costs a fraction of the
// CPU there; the default otherwise. QT_QUICK_BACKEND, when set, wins. Needs a QGuiApplication.
QuickBackend selectQuickBackend();

}  // namespace voicedock::ui
