#include "support/trusted_certificate.h"

#include <windows.h>
#include <wincrypt.h>

#include "support/wine.h"

namespace kxtest {
namespace {

int g_trusted_so_far = 0;  // TrustedCertificate objects made in this process
int g_trusted_now = 0;     // those still alive

// Wine's registry store writes its changes out when told to (or when its last
// reference goes); the chain engine reads the registry.
bool Commit(HCERTSTORE store) { return CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr); }

}  // namespace

struct TrustedCertificate::Held {
  HCERTSTORE store = nullptr;
  PCCERT_CONTEXT added = nullptr;
};

TrustedCertificate::TrustedCertificate(const TlsRecordingPeer& peer)
    : held_(std::make_unique<Held>()) {
  ++g_trusted_so_far;
  ++g_trusted_now;
  const std::string der = peer.cert_der();
  held_->store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                               L"Root");
  trusted_ = held_->store && !der.empty() &&
             CertAddEncodedCertificateToStore(
                 held_->store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &held_->added) &&
             Commit(held_->store);
}

TrustedCertificate::~TrustedCertificate() {
  --g_trusted_now;
  if (held_->added) CertDeleteCertificateFromStore(held_->added);  // frees the context too
  if (held_->store) {
    Commit(held_->store);
    CertCloseStore(held_->store, 0);
  }
}

const char* WineKeepsAnEarlierTrust() {
  const bool first = g_trusted_so_far == 0 || (g_trusted_so_far == 1 && g_trusted_now == 1);
  if (first || !UnderWine()) return nullptr;
  return "Wine's chain engine keeps the Root store it read at the process's first TLS check";
}

}  // namespace kxtest
