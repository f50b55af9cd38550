#pragma once
// The updater's settings, fixed when the program is built: where the update
// manifest lives, the key every installer must be signed with, and the name
// of this platform's entry in the manifest.
#include <cstddef>
#include <string_view>

namespace orvel::update {

inline constexpr std::string_view kUpdateEndpoint = "https://orvelbackup.app/download/update.json";

// Base64 of the minisign public-key file (key id B0AD0879A3BF29E0). The
// secret half is kept offline by whoever signs the releases, never here.
inline constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjBBRDA4NzlBM0JGMjlFMApSV1RnS2IramVRaXRz"
    "S3pjNFMxTmJCc0tHTlpLNGk1TTI5OThycW1KMVc5eG8rbnRnbmJjQXAyVAo=";

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

// Outside input is read only up to these sizes; more aborts the transfer.
inline constexpr std::size_t kManifestCap = std::size_t{1} << 20;     // 1 MiB
inline constexpr std::size_t kInstallerCap = std::size_t{512} << 20;  // 512 MiB

}  // namespace orvel::update
