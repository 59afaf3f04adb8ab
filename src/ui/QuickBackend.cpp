/*
 * Chooses the Qt Quick graphics backend at startup. A set QT_QUICK_BACKEND decides first.
 * Otherwise a throwaway OpenGL context reports its renderer string, and a missing context or a CPU
 * rasterizer switches Qt Quick to the software renderer.
 */
#include "ui/QuickBackend.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace voicedock::ui {

namespace {

// Renderer names of Mesa's CPU rasterizers.
bool isSoftwareRasterizer(const QByteArray& renderer) {
    // Lower-cased so the match ignores the case of the driver's renderer string.
    const QByteArray name = renderer.toLower();
    return name.contains("llvmpipe") || name.contains("softpipe") ||
           name.contains("software rasterizer") || name.contains("swrast");
}

bool hasHardwareOpenGL() {
    // The context must be created and made current before glGetString can answer, and any failure
    // counts as no hardware.
    QOpenGLContext context;
    if (!context.create()) {
        return false;
    }
    QOffscreenSurface surface;
    // The surface takes the context's format so that makeCurrent can succeed on it.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        return false;
    }
    const auto* renderer =
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const bool hardware = renderer != nullptr && !isSoftwareRasterizer(renderer);
    context.doneCurrent();
    return hardware;
}

}  // namespace

QuickBackend selectQuickBackend() {
    // Any value other than "software" reports gpu and leaves the graphics API alone.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        return qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software")
                   ? QuickBackend::software
                   : QuickBackend::gpu;
    }
    if (hasHardwareOpenGL()) {
        return QuickBackend::gpu;
    }
    // Only takes effect when set before the first QQuickWindow is made.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return QuickBackend::software;
}

}  // namespace voicedock::ui
