// The client side of one TLS connection as a byte transformer, for the
// WebSocket transport's wss: connections: ciphertext from the network goes
// in and plaintext comes out, plaintext to send goes in and ciphertext to
// write comes out. It does no I/O of its own, so the transport keeps doing
// its reads and writes on its own thread in its own order.
//
// The TLS library (OpenSSL 3's libssl) is opened on the first wss:
// connection, so that a process that makes none maps none of its pages.
// Connections trust the system's certificates (OpenSSL's default paths,
// which SSL_CERT_FILE and SSL_CERT_DIR move), check the certificate's name
// against the host (a name or an address), send the host as SNI when it is
// a name, and speak TLS 1.2 at least.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qel_core::net {

class TlsClient {
 public:
  // A connection to `host` whose handshake has not begun; the library's
  // failure to load or to set it up as the text.
  static std::expected<std::unique_ptr<TlsClient>, std::string> start(const std::string& host);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Moves the handshake on with what has arrived: done (true) or waiting
  // for more bytes from the server (false); a failed handshake (a refused
  // certificate among them) as its text.
  std::expected<bool, std::string> handshake();
  // Ciphertext from the server; the plaintext it completes is appended to
  // `plain`.
  std::expected<void, std::string> receive(std::string_view cipher, std::string& plain);
  // Plaintext to send, turned into ciphertext that `take_output` gives.
  std::expected<void, std::string> send(std::string_view plain);
  // The ciphertext that waits to be written, in order; empty when none.
  std::string take_output();

 private:
  struct State;
  // Defined beside State, which the member's destructor needs whole.
  explicit TlsClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qel_core::net
