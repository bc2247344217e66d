/*
 * Runs the client side of TLS between two memory buffers: ciphertext from the server is written to
 * one, and what must go to the server is collected from the other. Starting a connection loads the
 * library and builds the shared context on first use, then sets up a session of its own. The
 * caller takes the output and writes it to the network after each handshake step and each send,
 * and feeds what arrives through `receive`, during the handshake as well. Failures come back as
 * text.
 */
#include "qel_core/net/tls_client.h"

#include <arpa/inet.h>

#include <mutex>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "qel_util/shared_library.h"

namespace qel_core::net {

namespace {

namespace sl = qel_util::shared_library;

// Only the declarations of the library's headers are used, for the
// functions' types; the library itself is opened on first use.
constexpr char kTlsSoname[] = "libssl.so.3";

// The functions bound from the loaded library, with their types taken from the headers'
// declarations, so calls through the table are checked by the compiler like direct ones.
struct TlsLibrary {
  decltype(&TLS_client_method) client_method = nullptr;
  decltype(&SSL_CTX_new) ctx_new = nullptr;
  decltype(&SSL_CTX_set_default_verify_paths) ctx_default_paths = nullptr;
  // The generic control functions stand in for setters such as the minimum version and the SNI
  // name, which the headers define as macros and which therefore have no symbol to bind.
  decltype(&SSL_CTX_ctrl) ctx_ctrl = nullptr;
  decltype(&SSL_CTX_set_verify) ctx_set_verify = nullptr;
  decltype(&SSL_new) ssl_new = nullptr;
  decltype(&SSL_free) ssl_free = nullptr;
  decltype(&SSL_ctrl) ssl_ctrl = nullptr;
  decltype(&SSL_set1_host) set1_host = nullptr;
  decltype(&SSL_set_connect_state) set_connect_state = nullptr;
  decltype(&SSL_set_bio) set_bio = nullptr;
  decltype(&SSL_do_handshake) do_handshake = nullptr;
  decltype(&SSL_read) read = nullptr;
  decltype(&SSL_write) write = nullptr;
  decltype(&SSL_get_error) get_error = nullptr;
  decltype(&SSL_get_verify_result) verify_result = nullptr;
  decltype(&BIO_new) bio_new = nullptr;
  decltype(&BIO_s_mem) bio_s_mem = nullptr;
  decltype(&BIO_write) bio_write = nullptr;
  decltype(&BIO_read) bio_read = nullptr;
  decltype(&BIO_ctrl_pending) bio_pending = nullptr;
  decltype(&X509_verify_cert_error_string) verify_error_text = nullptr;
  decltype(&ERR_get_error) err_get = nullptr;
  decltype(&ERR_error_string_n) err_text = nullptr;
  decltype(&ERR_clear_error) err_clear = nullptr;
};

const TlsLibrary* tls_library(std::string& error) {
  // A function static, so loading and binding happen once even when threads race here. A failed
  // load is kept as well: later calls report it again without another try.
  static const sl::Loaded<TlsLibrary> loaded = sl::open<TlsLibrary>(kTlsSoname, [](void* h, sl::Loaded<TlsLibrary>& out) {
    TlsLibrary& t = out.table;
    std::string& e = out.error;
    sl::bind_symbol(h, kTlsSoname, "TLS_", "client_method", t.client_method, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_CTX_", "new", t.ctx_new, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_CTX_", "set_default_verify_paths", t.ctx_default_paths, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_CTX_", "ctrl", t.ctx_ctrl, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_CTX_", "set_verify", t.ctx_set_verify, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "new", t.ssl_new, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "free", t.ssl_free, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "ctrl", t.ssl_ctrl, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "set1_host", t.set1_host, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "set_connect_state", t.set_connect_state, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "set_bio", t.set_bio, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "do_handshake", t.do_handshake, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "read", t.read, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "write", t.write, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "get_error", t.get_error, e);
    sl::bind_symbol(h, kTlsSoname, "SSL_", "get_verify_result", t.verify_result, e);
    // The crypto library's functions, through the TLS library's own
    // dependency on it.
    sl::bind_symbol(h, kTlsSoname, "BIO_", "new", t.bio_new, e);
    sl::bind_symbol(h, kTlsSoname, "BIO_", "s_mem", t.bio_s_mem, e);
    sl::bind_symbol(h, kTlsSoname, "BIO_", "write", t.bio_write, e);
    sl::bind_symbol(h, kTlsSoname, "BIO_", "read", t.bio_read, e);
    sl::bind_symbol(h, kTlsSoname, "BIO_", "ctrl_pending", t.bio_pending, e);
    sl::bind_symbol(h, kTlsSoname, "X509_", "verify_cert_error_string", t.verify_error_text, e);
    sl::bind_symbol(h, kTlsSoname, "ERR_", "get_error", t.err_get, e);
    sl::bind_symbol(h, kTlsSoname, "ERR_", "error_string_n", t.err_text, e);
    sl::bind_symbol(h, kTlsSoname, "ERR_", "clear_error", t.err_clear, e);
  });
  return sl::table_of(loaded, &error);
}

// The one client context: the system's certificates, peers verified,
// TLS 1.2 at least. Made once, shared by every connection (the library
// locks it itself).
SSL_CTX* client_context(const TlsLibrary& tls, std::string& error) {
  static std::once_flag once;
  static SSL_CTX* context = nullptr;
  static std::string failure;
  std::call_once(once, [&] {
    SSL_CTX* made = tls.ctx_new(tls.client_method());
    if (!made) {
      failure = "the TLS context could not be made";
      return;
    }
    if (tls.ctx_default_paths(made) != 1) {
      failure = "the system's certificates could not be found";
      return;
    }
    tls.ctx_ctrl(made, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    tls.ctx_set_verify(made, SSL_VERIFY_PEER, nullptr);
    // Assigned last, so a context that failed a checked step above is never handed out.
    context = made;  // kept for the process
  });
  if (!context) error = failure;
  return context;
}

bool ip_address(const std::string& host) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

}  // namespace

struct TlsClient::State {
  const TlsLibrary* tls = nullptr;
  SSL* ssl = nullptr;
  BIO* incoming = nullptr;  // owned by `ssl`
  BIO* outgoing = nullptr;  // owned by `ssl`

  // The library's reason for the last failure of `result`.
  std::string failure(int result) {
    // Asked before `err_get`, which removes an entry from the error queue that this call looks at.
    const int kind = tls->get_error(ssl, result);
    std::string text;
    // The certificate check comes first because its reason says more than the general handshake
    // error that a refused certificate also leaves in the queue.
    if (const long verified = tls->verify_result(ssl); verified != X509_V_OK) {
      text = tls->verify_error_text(verified);
    } else if (const unsigned long code = tls->err_get()) {
      char buffer[256];
      tls->err_text(code, buffer, sizeof buffer);
      text = buffer;
    } else {
      // With no queued error only the kind is left to report, for example "error 5" for
      // SSL_ERROR_SYSCALL.
      text = fmt::format("error {}", kind);
    }
    // The queue belongs to the thread, not to the connection, so leftovers could make the next
    // `get_error` on this thread misjudge another session.
    tls->err_clear();
    return text;
  }
};

std::expected<std::unique_ptr<TlsClient>, std::string> TlsClient::start(const std::string& host) {
  std::string error;
  const TlsLibrary* tls = tls_library(error);
  if (!tls) return std::unexpected(error);
  SSL_CTX* context = client_context(*tls, error);
  if (!context) return std::unexpected(error);
  auto state = std::make_unique<State>();
  state->tls = tls;
  state->ssl = tls->ssl_new(context);
  if (!state->ssl) return std::unexpected("the TLS connection could not be made");
  state->incoming = tls->bio_new(tls->bio_s_mem());
  state->outgoing = tls->bio_new(tls->bio_s_mem());
  if (!state->incoming || !state->outgoing) return std::unexpected("the TLS buffers could not be made");
  // Hands both buffers to the session, which frees them with itself; they must not be freed
  // separately after this.
  tls->set_bio(state->ssl, state->incoming, state->outgoing);
  if (tls->set1_host(state->ssl, host.c_str()) != 1) return std::unexpected("the host to check could not be set");
  // SNI carries host names, not literal addresses, so an address is only checked against the
  // certificate.
  if (!ip_address(host)) {
    tls->ssl_ctrl(state->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
  }
  // Fixes the client role; without it the handshake call has no side to play and fails.
  tls->set_connect_state(state->ssl);
  return std::unique_ptr<TlsClient>(new TlsClient(std::move(state)));
}

TlsClient::TlsClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

TlsClient::~TlsClient() {
  if (state_ && state_->ssl) state_->tls->ssl_free(state_->ssl);
}

// The first call normally answers false with the opening message waiting in the outgoing buffer,
// so the caller must write `take_output` before it waits for the server. An empty incoming buffer
// counts as "try later" and not as the end of the stream, which is why it gives false and no
// error.
std::expected<bool, std::string> TlsClient::handshake() {
  const int result = state_->tls->do_handshake(state_->ssl);
  if (result == 1) return true;
  const int kind = state_->tls->get_error(state_->ssl, result);
  if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) return false;
  return std::unexpected(state_->failure(result));
}

// The bytes are first all stored, then plaintext is read until the session wants more input.
// Reading also moves an unfinished handshake on, so a refused certificate can surface here.
// Plaintext read before an error stays in `plain`, so the caller may have data to use even when
// this fails, as when the server sends a last message and then ends the session.
std::expected<void, std::string> TlsClient::receive(std::string_view cipher, std::string& plain) {
  while (!cipher.empty()) {
    const int put = state_->tls->bio_write(state_->incoming, cipher.data(), static_cast<int>(cipher.size()));
    if (put <= 0) return std::unexpected("the TLS buffer refused bytes");
    cipher.remove_prefix(static_cast<size_t>(put));
  }
  char buffer[16384];
  while (true) {
    // One read gives no more than one record's data, so a single pass could leave finished
    // plaintext behind with no new bytes due to trigger another.
    const int got = state_->tls->read(state_->ssl, buffer, sizeof buffer);
    if (got > 0) {
      plain.append(buffer, static_cast<size_t>(got));
      continue;
    }
    const int kind = state_->tls->get_error(state_->ssl, got);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) return {};
    if (kind == SSL_ERROR_ZERO_RETURN) return std::unexpected("the server ended the TLS session");
    return std::unexpected(state_->failure(got));
  }
}

// Call this only after `handshake` has answered true: a result of zero or less is a failure here,
// even one that merely means waiting for the server.
std::expected<void, std::string> TlsClient::send(std::string_view plain) {
  while (!plain.empty()) {
    const int put = state_->tls->write(state_->ssl, plain.data(), static_cast<int>(plain.size()));
    if (put <= 0) return std::unexpected(state_->failure(put));
    plain.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

std::string TlsClient::take_output() {
  std::string out;
  const size_t pending = state_->tls->bio_pending(state_->outgoing);
  // Reading an empty memory buffer returns a negative "try later", so the empty case is answered
  // before any read.
  if (pending == 0) return out;
  out.resize(pending);
  const int got = state_->tls->bio_read(state_->outgoing, out.data(), static_cast<int>(pending));
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

}  // namespace qel_core::net
