// libFuzzer target: the remembered-login file loader, from raw file bytes to credentials or a message.
// The sealer here passes bytes through, so the fuzzer reaches the record parser behind the header.
#include <cstdint>
#include <cstring>

#include "login_store/login_store.h"

namespace {

using namespace orvex::login_store;

class PassThroughSealer final : public orvex::platform::Sealer {
public:
  std::optional<std::vector<std::uint8_t>> seal(std::span<const std::uint8_t> p, std::string_view) override {
    return std::vector<std::uint8_t>(p.begin(), p.end());
  }
  std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> s, std::string_view) override {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }
};

class OneFile final : public FileSystem {
public:
  std::vector<std::uint8_t> content;
  ReadStatus read_all(const std::filesystem::path&, std::vector<std::uint8_t>& out, std::uint64_t max_bytes) override {
    if (content.size() > max_bytes) return ReadStatus::too_large;
    out = content;
    return ReadStatus::ok;
  }
  bool create_directories(const std::filesystem::path&) override { return false; }
  std::unique_ptr<WritableFile> create_new(const std::filesystem::path&) override { return nullptr; }
  bool rename_replacing(const std::filesystem::path&, const std::filesystem::path&) override { return false; }
  RemoveStatus remove(const std::filesystem::path&) override { return RemoveStatus::not_found; }
  std::uint64_t process_id() override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PassThroughSealer sealer;
  OneFile files;
  files.content.assign(data, data + size);
  StoreParts parts{sealer, files, "fuzz"};
  auto r = load(parts, "/fuzz/remembered-login-v1.bin");
  if (r && *r.value) {
    // Whatever loads must pass the same check a save applies.
    const auto& pair = **r.value;
    if (!username_acceptable(pair.username) || !password_acceptable(pair.password)) __builtin_trap();
  } else if (!r && r.error.empty()) {
    __builtin_trap();
  }
  return 0;
}
