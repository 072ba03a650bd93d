// DTLS endpoints over memory buffers: a write BIO that keeps each datagram apart (a flight may
// hold several), a memory read BIO fed one datagram at a time, and the fingerprint check on the
// peer's self-signed certificate.
#include "media/plane/dtls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace norvanta::server::media {

namespace {
constexpr int kMtu = 1200;

// The write side: each BIO_write is one datagram for the endpoint's outgoing queue.
int outWrite(BIO* bio, const char* data, int len) {
  auto* queue = static_cast<std::vector<Bytes>*>(BIO_get_data(bio));
  if (!queue || len < 0) return -1;
  queue->emplace_back(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + len);
  return len;
}
long outCtrl(BIO*, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU: return kMtu;
    case BIO_CTRL_WPENDING:
    case BIO_CTRL_PENDING: return 0;
    default: return 0;
  }
}
int outCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}
BIO_METHOD* outMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "norvanta dtls out");
    BIO_meth_set_write(m, outWrite);
    BIO_meth_set_ctrl(m, outCtrl);
    BIO_meth_set_create(m, outCreate);
    return m;
  }();
  return method;
}

std::string normalizedFingerprint(std::string text) {
  std::string out;
  for (char c : text) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // "SHA-256 AB:..." → compare the whole, algorithm included.
  return out;
}

int verifyPeer(int, X509_STORE_CTX* store) {
  // Self-signed certificates: chain checks are meaningless; the leaf must match the fingerprint
  // the peer announced in its SDP.
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* self = static_cast<DtlsEndpoint*>(SSL_get_app_data(ssl));
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  if (!self || !cert) return 0;
  return normalizedFingerprint(certificateFingerprint(cert)) == normalizedFingerprint(self->peerFingerprint()) ? 1 : 0;
}
}  // namespace

std::string certificateFingerprint(X509* certificate) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  X509_digest(certificate, EVP_sha256(), md, &len);
  std::string out = "sha-256 ";
  char hex[4];
  for (unsigned int i = 0; i < len; ++i) {
    std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
    out += hex;
  }
  return out;
}

std::shared_ptr<DtlsCertificate> DtlsCertificate::generate() {
  std::shared_ptr<DtlsCertificate> c(new DtlsCertificate());
  c->key_ = EVP_EC_gen("P-256");
  c->x509_ = X509_new();
  X509_set_version(c->x509_, 2);
  std::uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(c->x509_), serial >> 1);
  X509_gmtime_adj(X509_getm_notBefore(c->x509_), -86400);
  X509_gmtime_adj(X509_getm_notAfter(c->x509_), 30L * 86400);
  X509_set_pubkey(c->x509_, c->key_);
  X509_NAME* name = X509_get_subject_name(c->x509_);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("norvanta-media"), -1, -1, 0);
  X509_set_issuer_name(c->x509_, name);
  X509_sign(c->x509_, c->key_, EVP_sha256());
  c->fingerprint_ = certificateFingerprint(c->x509_);
  return c;
}

DtlsCertificate::~DtlsCertificate() {
  X509_free(x509_);
  EVP_PKEY_free(key_);
}

DtlsEndpoint::DtlsEndpoint(std::shared_ptr<DtlsCertificate> certificate, DtlsRole role, std::string peerFingerprint)
    : certificate_(std::move(certificate)), role_(role), peerFingerprint_(std::move(peerFingerprint)) {
  ctx_ = SSL_CTX_new(role == DtlsRole::Server ? DTLS_server_method() : DTLS_client_method());
  SSL_CTX_set_min_proto_version(ctx_, DTLS1_2_VERSION);
  SSL_CTX_use_certificate(ctx_, certificate_->x509());
  SSL_CTX_use_PrivateKey(ctx_, certificate_->key());
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verifyPeer);
  SSL_CTX_set_verify_depth(ctx_, 4);
  // 0 means success here.
  SSL_CTX_set_tlsext_use_srtp(ctx_, "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80");
  SSL_CTX_set_options(ctx_, SSL_OP_NO_QUERY_MTU);
  SSL_CTX_set_read_ahead(ctx_, 1);
  ssl_ = SSL_new(ctx_);
  SSL_set_app_data(ssl_, this);
  BIO* rbio = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(rbio, -1);
  BIO* wbio = BIO_new(outMethod());
  BIO_set_data(wbio, &outgoing_);
  SSL_set_bio(ssl_, rbio, wbio);
  SSL_set_mtu(ssl_, kMtu);
  DTLS_set_link_mtu(ssl_, kMtu);
  if (role == DtlsRole::Server) SSL_set_accept_state(ssl_);
  else SSL_set_connect_state(ssl_);
}

DtlsEndpoint::~DtlsEndpoint() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
}

void DtlsEndpoint::start() {
  if (started_) return;
  started_ = true;
  if (role_ == DtlsRole::Client) advance();
}

void DtlsEndpoint::fail(std::string why) {
  state_ = DtlsState::Failed;
  failure_ = std::move(why);
  ERR_clear_error();
}

void DtlsEndpoint::advance() {
  if (state_ != DtlsState::Handshaking) return;
  const int r = SSL_do_handshake(ssl_);
  if (r == 1) {
    const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(ssl_);
    if (!profile) return fail("no SRTP profile agreed");
    SrtpKeying k;
    std::size_t keyLen = 16, saltLen = 14;
    if (profile->id == SRTP_AEAD_AES_128_GCM) {
      k.profile = SrtpKeying::Profile::AeadAes128Gcm;
      saltLen = 12;
    } else if (profile->id != SRTP_AES128_CM_SHA1_80) {
      return fail("unsupported SRTP profile");
    }
    Bytes material(2 * (keyLen + saltLen));
    static const char kLabel[] = "EXTRACTOR-dtls_srtp";
    if (SSL_export_keying_material(ssl_, material.data(), material.size(), kLabel, sizeof kLabel - 1, nullptr, 0, 0) != 1)
      return fail("keying material export failed");
    // client key | server key | client salt | server salt
    const auto* m = material.data();
    k.clientKeySalt.assign(m, m + keyLen);
    k.clientKeySalt.insert(k.clientKeySalt.end(), m + 2 * keyLen, m + 2 * keyLen + saltLen);
    k.serverKeySalt.assign(m + keyLen, m + 2 * keyLen);
    k.serverKeySalt.insert(k.serverKeySalt.end(), m + 2 * keyLen + saltLen, m + 2 * keyLen + 2 * saltLen);
    keying_ = std::move(k);
    state_ = DtlsState::Connected;
    return;
  }
  const int e = SSL_get_error(ssl_, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
  const long verify = SSL_get_verify_result(ssl_);
  fail(verify != X509_V_OK ? "peer certificate does not match its fingerprint" : "handshake failed");
}

void DtlsEndpoint::receive(ByteView datagram) {
  if (state_ == DtlsState::Failed || state_ == DtlsState::Closed || datagram.empty()) return;
  started_ = true;
  BIO_write(SSL_get_rbio(ssl_), datagram.data(), static_cast<int>(datagram.size()));
  if (state_ == DtlsState::Handshaking) advance();
  if (state_ != DtlsState::Connected) {
    // Leftover bytes of a datagram that did not parse must not poison the next one.
    (void)BIO_reset(SSL_get_rbio(ssl_));
    return;
  }
  std::uint8_t buffer[16384];
  for (;;) {
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n > 0) {
      appData_.emplace_back(buffer, buffer + n);
      continue;
    }
    const int e = SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_ZERO_RETURN) {
      state_ = DtlsState::Closed;
    } else if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      fail("read failed");
    }
    break;
  }
  (void)BIO_reset(SSL_get_rbio(ssl_));
  ERR_clear_error();
}

std::vector<Bytes> DtlsEndpoint::takeOutgoing() { return std::exchange(outgoing_, {}); }
std::vector<Bytes> DtlsEndpoint::takeApplicationData() { return std::exchange(appData_, {}); }

std::optional<std::chrono::milliseconds> DtlsEndpoint::timeout() const {
  if (state_ != DtlsState::Handshaking || !started_) return std::nullopt;
  timeval tv{};
  if (DTLSv1_get_timeout(ssl_, &tv) != 1) return std::nullopt;
  return std::chrono::milliseconds(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

void DtlsEndpoint::onTimeout() {
  if (state_ != DtlsState::Handshaking) return;
  if (DTLSv1_handle_timeout(ssl_) < 0) fail("handshake timed out");
}

bool DtlsEndpoint::send(ByteView data) {
  if (state_ != DtlsState::Connected) return false;
  const int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
  ERR_clear_error();
  return n == static_cast<int>(data.size());
}

void DtlsEndpoint::close() {
  if (state_ == DtlsState::Connected) SSL_shutdown(ssl_);
  ERR_clear_error();
  state_ = DtlsState::Closed;
}

}  // namespace norvanta::server::media
