#pragma once
// A gzip stream inflated piece by piece as it arrives, so that neither the
// compressed nor the inflated bytes need to be held whole.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::api {

// Inflates one gzip stream as its compressed bytes arrive.
class GzipStream {
 public:
  GzipStream();
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Hands each inflated piece to `out`; once `out` answers false nothing
  // more is inflated. A corrupt stream fails with zlib's text.
  std::expected<void, std::string> feed(std::string_view compressed,
                                        const std::function<bool(std::string_view)>& out);
  // Whether the stream's end (with its CRC and length checked) was reached.
  bool ended() const { return ended_; }

 private:
  void* z_;
  bool ok_ = false;
  bool stopped_ = false;
  bool ended_ = false;
};

}  // namespace orvel::api
