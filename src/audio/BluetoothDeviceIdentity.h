#pragma once

#include <string_view>

namespace voicedock::audio {

// Bluetooth headsets that show up as two devices carry one address in both UIDs.
class BluetoothDeviceIdentity {
  public:
    BluetoothDeviceIdentity() = delete;

    // True when `input` is "<address>:input" and `output` is "<address>:output" for the same
    // address of six two-digit hexadecimal groups joined by "-".
    static bool matchesSplitUID(std::string_view input, std::string_view output);
};

}  // namespace voicedock::audio
