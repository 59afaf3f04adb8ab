// Leak checking for the panel tests. Qt 6.4's icon image (Qt Quick Controls) colours an icon into
// a new image whose texture the render context caches by factory and never releases; both
// suppressions name exactly those Qt frames, so the panel's own objects stay checked. Full
// stack unwinding is needed to see them: Qt is built without frame pointers.

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:QQuickIconImage::pixmapChange\n"
           "leak:QSGRenderContext::textureForFactory\n";
}
