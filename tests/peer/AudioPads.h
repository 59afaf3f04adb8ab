/*
 * Gives a test a linked pair of bare GStreamer pads that behave like a started mono S16LE audio
 * stream, so code that sets probes on source() can be fed buffers without a pipeline. The
 * constructor initializes GStreamer if needed, then activates and links the pads. It then sends
 * stream-start, caps and a time segment in that order. push then wraps samples in a buffer
 * carrying the given timestamps. The sink's chain function finds the object through the pad's
 * element-private pointer, so the object must outlive every push and is not copyable.
 */
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace voicedock::gst::testing {

// A source pad with a mono S16LE stream's events (a segment from 0), linked to a sink pad that
// hands each buffer to `received` before dropping it: a buffer pushed passes the source pad's
// probes at once, on the pushing thread.
class AudioPads {
  public:
    // rate goes only into the caps. received may be empty, in which case buffers are just dropped.
    explicit AudioPads(int rate, std::function<void(GstBuffer*)> received = {})
        : received_(std::move(received)) {
        if (!gst_is_initialized()) {
            gst_init(nullptr, nullptr);
        }
        source_ = gst_pad_new("src", GST_PAD_SRC);
        sink_ = gst_pad_new("sink", GST_PAD_SINK);
        // The chain function is a captureless lambda, so it reaches this object only through the
        // pad's private pointer.
        gst_pad_set_element_private(sink_, this);
        // The chain function owns the buffer it receives, hence the unref after the callback. A
        // callback that wants to keep the buffer must take its own reference.
        gst_pad_set_chain_function(sink_, [](GstPad* pad, GstObject*, GstBuffer* buffer) {
            const auto* self = static_cast<const AudioPads*>(gst_pad_get_element_private(pad));
            if (self->received_) {
                self->received_(buffer);
            }
            gst_buffer_unref(buffer);
            return GST_FLOW_OK;
        });
        // Both pads are activated before events are pushed, since an inactive pad is flushing and
        // refuses them.
        gst_pad_set_active(source_, TRUE);
        gst_pad_set_active(sink_, TRUE);
        gst_pad_link(source_, sink_);
        gst_pad_push_event(source_, gst_event_new_stream_start("audio"));
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate",
                                            G_TYPE_INT, rate, "channels", G_TYPE_INT, 1, nullptr);
        gst_pad_push_event(source_, gst_event_new_caps(caps));
        gst_caps_unref(caps);
        // A freshly initialized time segment starts at 0 with rate 1, so buffer timestamps equal
        // running time.
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(source_, gst_event_new_segment(&segment));
    }
    AudioPads(const AudioPads&) = delete;
    AudioPads& operator=(const AudioPads&) = delete;
    ~AudioPads() {
        gst_pad_set_active(source_, FALSE);
        gst_pad_set_active(sink_, FALSE);
        gst_object_unref(source_);
        gst_object_unref(sink_);
    }

    GstPad* source() const { return source_; }

    void push(GstClockTime pts, GstClockTime duration, std::span<const std::int16_t> samples) {
        // Copies the samples, so the span need not outlive the call. size_bytes counts two bytes
        // per sample.
        GstBuffer* buffer = gst_buffer_new_memdup(samples.data(), samples.size_bytes());
        GST_BUFFER_PTS(buffer) = pts;
        GST_BUFFER_DURATION(buffer) = duration;
        gst_pad_push(source_, buffer);
    }

  private:
    std::function<void(GstBuffer*)> received_;
    GstPad* source_ = nullptr;
    GstPad* sink_ = nullptr;
};

}  // namespace voicedock::gst::testing
