#pragma once

#include <string>
#include <vector>

namespace voicedock::peer::testing {

// How an offer differs from a browser's max-bundle offer: every section under one BUNDLE group
// with a usable port and without "a=bundle-only". Empty when it does not.
std::vector<std::string> unlikeABrowserOffer(const std::string& sdp);

}  // namespace voicedock::peer::testing
