/*
 * Points KX_CA_BUNDLE at the peer's PEM file through a scoped variable that Held owns. trusted()
 * tells only that the file exists; its content is not checked here.
 */
#include "support/trusted_certificate.h"

#include <filesystem>

#include "support/environment_variable.h"

namespace kxtest {

struct TrustedCertificate::Held {
  explicit Held(const std::string& file) : bundle("KX_CA_BUNDLE", file.c_str()) {}
  ScopedEnvironmentVariable bundle;
};

TrustedCertificate::TrustedCertificate(const TlsRecordingPeer& peer)
    : held_(std::make_unique<Held>(peer.cert_file())),
      trusted_(std::filesystem::exists(peer.cert_file())) {}

// Defined here because unique_ptr needs the complete Held to delete it.
TrustedCertificate::~TrustedCertificate() = default;

}  // namespace kxtest

namespace kxtest {

const char* WineKeepsAnEarlierTrust() { return nullptr; }

}  // namespace kxtest
