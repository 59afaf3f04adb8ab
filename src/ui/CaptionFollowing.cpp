/*
 * Decides, event by event, whether the caption list should scroll to its end. The following flag
 * changes only on bounds reports and the jump button; the other events just read it. Bounds
 * reports also store the last top edge, which the next report compares against to spot a backward
 * scroll.
 */
#include "ui/CaptionFollowing.h"

namespace voicedock::ui {

CaptionFollowing::Scroll CaptionFollowing::appeared(double viewportHeight) {
    // Stored for later bounds reports; following is left as it was.
    viewportHeight_ = viewportHeight;
    return Scroll::toEnd;
}

CaptionFollowing::Scroll CaptionFollowing::viewportResized(double viewportHeight) {
    viewportHeight_ = viewportHeight;
    return toEndWhileFollowing();
}

void CaptionFollowing::boundsReported(std::optional<Bounds> bounds) {
    if (!bounds) {
        return;
    }
    // With a viewport of 300, a bottom edge at 320 is 20 past it, under 36, so following resumes.
    if (bounds->bottom - viewportHeight_ < kEndDistance) {
        following_ = true;
    } else if (previousTop_ && bounds->top > *previousTop_ + kBackwardScroll) {
        following_ = false;
    }
    // Updated on every present report, so each comparison is against the previous layout only.
    previousTop_ = bounds->top;
}

CaptionFollowing::Scroll CaptionFollowing::lastCaptionRevised() const {
    return toEndWhileFollowing();
}

CaptionFollowing::Scroll CaptionFollowing::jumpPressed() {
    following_ = true;
    return Scroll::toEnd;
}

}  // namespace voicedock::ui
