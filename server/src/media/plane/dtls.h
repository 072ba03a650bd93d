#pragma once
// DTLS for DTLS-SRTP and the SCTP association above it: one endpoint per peer connection over
// in-memory buffers (the UDP socket is shared, so OpenSSL never touches it). The server keeps one
// self-signed ECDSA P-256 certificate for its lifetime and announces its SHA-256 fingerprint in
// SDP; the peer's certificate must match the fingerprint the peer announced, or the handshake fails.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/plane/stun.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace norvanta::server::media {

class DtlsCertificate {
 public:
  static std::shared_ptr<DtlsCertificate> generate();
  ~DtlsCertificate();
  // "sha-256 AB:CD:..." as SDP writes it.
  const std::string& fingerprint() const { return fingerprint_; }
  X509* x509() const { return x509_; }
  EVP_PKEY* key() const { return key_; }

 private:
  DtlsCertificate() = default;
  X509* x509_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::string fingerprint_;
};

// "sha-256 AB:..." of a certificate.
std::string certificateFingerprint(X509* certificate);

enum class DtlsRole { Server, Client };
enum class DtlsState { Handshaking, Connected, Failed, Closed };

// Keys for SRTP, exported after the handshake.
struct SrtpKeying {
  enum class Profile { Aes128CmSha1_80, AeadAes128Gcm } profile = Profile::Aes128CmSha1_80;
  Bytes clientKeySalt;  // master key followed by master salt
  Bytes serverKeySalt;
};

class DtlsEndpoint {
 public:
  // `peerFingerprint`: "sha-256 AB:..." from the peer's SDP (case-insensitive hex).
  DtlsEndpoint(std::shared_ptr<DtlsCertificate> certificate, DtlsRole role, std::string peerFingerprint);
  ~DtlsEndpoint();
  DtlsEndpoint(const DtlsEndpoint&) = delete;
  DtlsEndpoint& operator=(const DtlsEndpoint&) = delete;

  // Starts the handshake (a client sends its first flight).
  void start();
  // One datagram from the peer. Application data it carried is kept for takeApplicationData.
  void receive(ByteView datagram);
  // Datagrams to send to the peer, in order.
  std::vector<Bytes> takeOutgoing();
  std::vector<Bytes> takeApplicationData();
  // How long until onTimeout must be called (retransmission); nothing when no timer runs.
  std::optional<std::chrono::milliseconds> timeout() const;
  void onTimeout();
  bool send(ByteView applicationData);
  void close();

  DtlsState state() const { return state_; }
  DtlsRole role() const { return role_; }
  const std::optional<SrtpKeying>& keying() const { return keying_; }
  const std::string& failure() const { return failure_; }

  // Used by the certificate check.
  const std::string& peerFingerprint() const { return peerFingerprint_; }

 private:
  void advance();
  void fail(std::string why);

  std::shared_ptr<DtlsCertificate> certificate_;
  DtlsRole role_;
  std::string peerFingerprint_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::vector<Bytes> outgoing_;
  std::vector<Bytes> appData_;
  DtlsState state_ = DtlsState::Handshaking;
  std::optional<SrtpKeying> keying_;
  std::string failure_;
  bool started_ = false;
};

}  // namespace norvanta::server::media
