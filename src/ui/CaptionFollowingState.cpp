/*
 * Wraps CaptionFollowing for QML, turning each Scroll answer into a bool and emitting
 * followingChanged when an event flips the following flag.
 */
#include "ui/CaptionFollowingState.h"

namespace voicedock::ui {

namespace {

bool toEnd(CaptionFollowing::Scroll scroll) {
    return scroll == CaptionFollowing::Scroll::toEnd;
}

}  // namespace

CaptionFollowingState::CaptionFollowingState(QObject* parent) : QObject(parent) {}

// Runs an event and compares the flag before and after, so only events that can change it need
// wrapping.
template <typename Event>
auto CaptionFollowingState::changing(Event&& event) {
    const bool before = state_.following();
    auto result = event();
    if (state_.following() != before) {
        emit followingChanged();
    }
    return result;
}

// Not wrapped: appeared, viewportResized and lastCaptionRevised never change the following flag.
bool CaptionFollowingState::appeared(double viewportHeight) {
    return toEnd(state_.appeared(viewportHeight));
}

bool CaptionFollowingState::viewportResized(double viewportHeight) {
    return toEnd(state_.viewportResized(viewportHeight));
}

void CaptionFollowingState::boundsReported(double top, double bottom) {
    changing([&] {
        state_.boundsReported(CaptionFollowing::Bounds{top, bottom});
        // The result is discarded; the lambda returns a value because changing stores it in an
        // auto variable, which a void result cannot initialise.
        return true;
    });
}

bool CaptionFollowingState::lastCaptionRevised() const {
    return toEnd(state_.lastCaptionRevised());
}

bool CaptionFollowingState::jumpPressed() {
    // The jump always resumes following, so this emits only when following had stopped.
    return changing([&] { return toEnd(state_.jumpPressed()); });
}

}  // namespace voicedock::ui
