// A test certificate trusted by the system's TLS clients for the life of an
// object, the way each system does it: on Linux the layer's CA file
// (KX_CA_BUNDLE) names the certificate alone; on Windows the certificate goes
// into the current user's Root store (Wine's prefix is fresh for each run) and
// is taken out again at the end. Without such an object only the system's own
// roots are trusted. A test makes its certificate trusted before its first
// TLS request.
#pragma once

#include <memory>

#include "support/tls_recording_peer.h"

namespace kxtest {

class TrustedCertificate {
 public:
  explicit TrustedCertificate(const TlsRecordingPeer& peer);
  ~TrustedCertificate();
  TrustedCertificate(const TrustedCertificate&) = delete;
  TrustedCertificate& operator=(const TrustedCertificate&) = delete;

  // False when the certificate could not be made trusted.
  bool trusted() const { return trusted_; }

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  bool trusted_ = false;
};

// Wine's chain engine takes in the Root store once, at the first TLS check of
// a process: a certificate trusted or taken out after that is not seen. Under
// Wine this gives the reason when the process has trusted another set of
// certificates before the present one (ctest runs each test in a process of
// its own, so there it never has); null otherwise.
const char* WineKeepsAnEarlierTrust();

}  // namespace kxtest
