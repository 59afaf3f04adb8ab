#pragma once

#include <optional>

namespace voicedock::ui {

// Whether the caption list keeps itself at its newest text. It follows from the start; a
// backward scroll of more than half a point while the end is at least 36 points below the
// visible area stops it; coming within 36 points of the end, by hand, by the jump button or by
// a resize, resumes it. Each event answers whether the list should now scroll to its end.
class CaptionFollowing {
  public:
    enum class Scroll { stay, toEnd };

    // The content's top and bottom edges in the visible area's coordinates.
    struct Bounds {
        double top = 0;
        double bottom = 0;

        friend bool operator==(const Bounds&, const Bounds&) = default;
    };

    static constexpr double kEndDistance = 36;
    static constexpr double kBackwardScroll = 0.5;

    // The list was first shown with this visible height; it goes to the end whatever the state.
    Scroll appeared(double viewportHeight);
    Scroll viewportResized(double viewportHeight);
    // After each layout; absent reports are ignored.
    void boundsReported(std::optional<Bounds> bounds);
    // A caption was added, or the last caption's text changed.
    Scroll lastCaptionRevised() const;
    Scroll jumpPressed();

    bool following() const { return following_; }
    std::optional<double> previousTop() const { return previousTop_; }
    double viewportHeight() const { return viewportHeight_; }

  private:
    Scroll toEndWhileFollowing() const { return following_ ? Scroll::toEnd : Scroll::stay; }

    bool following_ = true;
    std::optional<double> previousTop_;
    double viewportHeight_ = 0;
};

}  // namespace voicedock::ui
