#include "platform/linux/seal_sodium.h"

#include "platform/linux/fd_io.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <string>

namespace orvex::platform {
namespace {

constexpr std::size_t kSecretBytes = 32;
constexpr unsigned char kBlobFormat = 0x01;
constexpr std::size_t kHeader = 1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

struct Wiped {
  std::array<unsigned char, kSecretBytes> bytes{};
  ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool make_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  if (dir.has_parent_path() && dir.parent_path() != dir && !make_private_dirs(dir.parent_path()))
    return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The secret must be ours and private. One that is not (a link, another owner, others may read
// it, the wrong size) is unusable: nothing sealed under it can be trusted, and sealing replaces it.
// A failure to read a sound one (out of descriptors, an I/O error) is only a failure.
enum class SecretRead { ok, missing, unusable, failed };

SecretRead read_secret(const std::filesystem::path& file, unsigned char* out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return SecretRead::missing;
    return errno == ELOOP || errno == EACCES || errno == EPERM ? SecretRead::unusable : SecretRead::failed;
  }
  struct stat st {};
  SecretRead state = SecretRead::failed;
  if (::fstat(fd, &st) == 0) {
    bool sound = S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
                 st.st_size == static_cast<off_t>(kSecretBytes);
    if (!sound) state = SecretRead::unusable;
    else if (posix::read_exact(fd, out, kSecretBytes)) state = SecretRead::ok;
  }
  ::close(fd);
  return state;
}

// Written under a private name and put into place whole, so a concurrent first use never sees a
// half-written secret. A new secret is linked into place, so the loser of that race reads the
// winner's; one that replaces an unusable secret is renamed over it.
bool create_secret(const std::filesystem::path& dir, const std::filesystem::path& file, bool replace) {
  if (!make_private_dirs(dir)) return false;
  Wiped fresh;
  randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
  auto tmp = dir / (".seal-secret-" + std::to_string(::getpid()) + ".new");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = posix::write_all(fd, fresh.bytes.data(), fresh.bytes.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && replace) {
    ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  } else if (ok && ::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    ok = false;
  }
  ::unlink(tmp.c_str());
  return ok;
}

bool read_machine_id(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file);
  if (!in) return false;
  std::getline(in, out);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\r' || out.back() == '\t'))
    out.pop_back();
  return !out.empty();
}

}  // namespace

SodiumSealer::SodiumSealer(std::filesystem::path data_folder, std::filesystem::path machine_id_file)
    : data_folder_(std::move(data_folder)), machine_id_file_(std::move(machine_id_file)) {}

bool SodiumSealer::derive_key(bool create_secret_if_missing, std::string_view entropy,
                              unsigned char* key_out) {
  if (sodium_init() < 0) return false;
  std::string machine_id;
  bool have_id = machine_id_file_.empty()
                     ? read_machine_id("/etc/machine-id", machine_id) ||
                           read_machine_id("/var/lib/dbus/machine-id", machine_id)
                     : read_machine_id(machine_id_file_, machine_id);
  if (!have_id) return false;

  auto file = data_folder_ / kSecretFileName;
  Wiped secret;
  SecretRead state = read_secret(file, secret.bytes.data());
  // Sealing starts afresh over an unusable secret: what it sealed cannot be opened anyway, and
  // keeping it would make every later save fail.
  if ((state == SecretRead::missing || state == SecretRead::unusable) && create_secret_if_missing) {
    if (!create_secret(data_folder_, file, state == SecretRead::unusable)) return false;
    state = read_secret(file, secret.bytes.data());
  }
  if (state != SecretRead::ok) return false;

  crypto_generichash_state h;
  crypto_generichash_init(&h, secret.bytes.data(), secret.bytes.size(),
                          crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  auto feed = [&h](std::string_view part) {
    crypto_generichash_update(&h, reinterpret_cast<const unsigned char*>(part.data()), part.size());
    const unsigned char sep = 0;
    crypto_generichash_update(&h, &sep, 1);
  };
  feed("orvex-seal-v1");
  feed(machine_id);
  feed(std::to_string(::geteuid()));
  feed(entropy);
  crypto_generichash_final(&h, key_out, crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  sodium_memzero(&h, sizeof h);
  return true;
}

std::optional<std::vector<std::uint8_t>> SodiumSealer::seal(std::span<const std::uint8_t> plain,
                                                            std::string_view entropy) {
  Wiped key;
  if (!derive_key(true, entropy, key.bytes.data())) return std::nullopt;
  std::vector<std::uint8_t> out(kHeader + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  out[0] = kBlobFormat;
  randombytes_buf(out.data() + 1, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out.data() + kHeader, &written, plain.data(), plain.size(),
          reinterpret_cast<const unsigned char*>(entropy.data()), entropy.size(), nullptr,
          out.data() + 1, key.bytes.data()) != 0)
    return std::nullopt;
  out.resize(kHeader + written);
  return out;
}

std::optional<std::vector<std::uint8_t>> SodiumSealer::unseal(std::span<const std::uint8_t> sealed,
                                                              std::string_view entropy) {
  if (sealed.size() < kHeader + crypto_aead_xchacha20poly1305_ietf_ABYTES ||
      sealed[0] != kBlobFormat)
    return std::nullopt;
  Wiped key;
  // Opening never creates a secret: a fresh one could not open anything anyway.
  if (!derive_key(false, entropy, key.bytes.data())) return std::nullopt;
  std::vector<std::uint8_t> out(sealed.size() - kHeader - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          out.data(), &written, nullptr, sealed.data() + kHeader, sealed.size() - kHeader,
          reinterpret_cast<const unsigned char*>(entropy.data()), entropy.size(), sealed.data() + 1,
          key.bytes.data()) != 0) {
    sodium_memzero(out.data(), out.size());
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

}  // namespace orvex::platform
