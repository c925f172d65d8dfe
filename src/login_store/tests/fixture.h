#pragma once
// Temporary folders, the user's real sealer, and a file system that fails on demand.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>

#include "login_store/login_store.h"
#include "platform/native.h"
#ifndef _WIN32
#include "platform/linux/seal_sodium.h"
#endif

namespace orvex::login_store::testing {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

inline std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, std::span<const std::uint8_t> data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A new folder only this user may use, removed with everything in it.
struct TempDir {
  fs::path path;
  explicit TempDir(const fs::path& under = fs::temp_directory_path()) {
    static std::atomic<unsigned> counter{0};
    std::random_device random_bits;
    // create_directory reports a name already taken instead of reusing it; other failures throw.
    do {
      path = under / ("orvex-login-" + std::to_string(random_bits()) + "-" + std::to_string(counter++));
    } while (!fs::create_directory(path));
    fs::permissions(path, fs::perms::owner_all);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

enum class Step { none, create_directories, create_new, write, flush, close, rename, throw_on_read };

class FaultyFileSystem final : public FileSystem {
public:
  Step fail = Step::none;
  std::vector<fs::path> created;

  ReadStatus read_all(const fs::path& f, std::vector<std::uint8_t>& out, std::uint64_t max_bytes) override {
    if (fail == Step::throw_on_read) throw std::runtime_error("internal fault");
    return real_->read_all(f, out, max_bytes);
  }
  bool create_directories(const fs::path& d) override {
    return fail != Step::create_directories && real_->create_directories(d);
  }
  std::unique_ptr<WritableFile> create_new(const fs::path& f) override {
    created.push_back(f);
    if (fail == Step::create_new) return nullptr;
    auto inner = real_->create_new(f);
    if (!inner) return nullptr;
    return std::make_unique<File>(std::move(inner), fail);
  }
  bool rename_replacing(const fs::path& a, const fs::path& b) override {
    return fail != Step::rename && real_->rename_replacing(a, b);
  }
  RemoveStatus remove(const fs::path& f) override { return real_->remove(f); }
  std::uint64_t process_id() override { return real_->process_id(); }

private:
  struct File final : WritableFile {
    File(std::unique_ptr<WritableFile> inner, Step fail) : inner(std::move(inner)), fail(fail) {}
    bool write(std::span<const std::uint8_t> b) override {
      // A failed write still leaves a partial file behind, as a full disk would.
      if (fail == Step::write) {
        inner->write(b.first(b.size() / 2));
        return false;
      }
      return inner->write(b);
    }
    bool flush_to_disk() override { return fail != Step::flush && inner->flush_to_disk(); }
    bool close() override { return inner->close() && fail != Step::close; }
    std::unique_ptr<WritableFile> inner;
    Step fail;
  };
  std::unique_ptr<FileSystem> real_ = platform::make_native_file_system();
};

// A machine and the user "alice" the tests run as. On Linux it holds a second user and its own
// machine id, each user with their own data folder (and so their own secret); on Windows DPAPI binds
// sealing to the account running the tests.
struct Machine {
  TempDir root;
  fs::path alice = root.path / "alice" / "cn.orvexesports.user";
#ifndef _WIN32
  fs::path machine_id = root.path / "machine-id";
  fs::path bob = root.path / "bob" / "cn.orvexesports.user";
  Machine(std::string_view id = "3d1219c7c4c5404aaa1f6d2a48adfda4") {
    write_file(machine_id, bytes_of(std::string(id) + "\n"));
  }
#endif
  // The sealer of the user whose data folder is `user`, as the shell would make it.
  std::unique_ptr<platform::Sealer> sealer(const fs::path& user) const {
#ifdef _WIN32
    return platform::make_native_sealer(user);
#else
    return std::make_unique<platform::SodiumSealer>(user, machine_id);
#endif
  }
  fs::path file(const fs::path& user) const { return user / std::string(kFileName); }
  std::vector<fs::path> entries(const fs::path& dir) const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
  }
};

inline const std::string kEntropy = protection_entropy("cn.orvexesports.user");

}  // namespace orvex::login_store::testing
