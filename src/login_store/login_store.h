#pragma once
// Remembered-login store: at most one username/password pair, sealed for the
// current user in remembered-login-v1.bin under the per-user data folder.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/seal.h"

namespace orvex::login_store {

namespace message {
inline constexpr std::string_view kInvalidCredentials = "账号或密码格式无效，无法记住";
inline constexpr std::string_view kCannotFormRecord = "暂时无法保存登录信息";
inline constexpr std::string_view kBadSealSize = "本机登录信息格式无效，请清除后重试";
inline constexpr std::string_view kSealFailed = "Windows暂时无法读取或保存登录信息，请清除后重新设置";
inline constexpr std::string_view kNoDataFolder = "无法读取本机保存位置";
inline constexpr std::string_view kCannotCreateFolder = "无法创建本机保存位置";
inline constexpr std::string_view kCannotWrite = "暂时无法保存密码，请检查本机可用空间后重试";
inline constexpr std::string_view kCannotRead = "暂时无法读取已记住的密码，可清除后重新保存";
inline constexpr std::string_view kDamaged = "保存的登录信息已损坏，请清除后重新保存";
inline constexpr std::string_view kExpired = "保存的登录信息已失效，请清除后重新保存";
inline constexpr std::string_view kCannotClear = "暂时无法清除已记住的密码，请重试";
inline constexpr std::string_view kBusy = "本机登录信息正在处理，请重试";
}  // namespace message

inline constexpr std::string_view kFileName = "remembered-login-v1.bin";
inline constexpr std::size_t kMaxSealBytes = 65536;

struct Credentials {
  std::string username;
  std::string password;
};

// Value or one complete error text.
template <class T>
struct Result {
  std::optional<T> value;
  std::string error;
  static Result ok(T v) { return Result{std::move(v), {}}; }
  static Result fail(std::string_view text) { return Result{std::nullopt, std::string(text)}; }
  explicit operator bool() const { return value.has_value(); }
};
struct Done {};

bool username_acceptable(std::string_view username);
bool password_acceptable(std::string_view password);

using platform::FileSystem;
using platform::WritableFile;

// The three store operations; the caller holds the store lock.
struct StoreParts {
  platform::Sealer& sealer;
  FileSystem& files;
  std::string entropy;
};
Result<std::optional<Credentials>> load(StoreParts& parts, const std::filesystem::path& file);
Result<Done> save(StoreParts& parts, const std::filesystem::path& file, const Credentials& pair);
Result<Done> clear(StoreParts& parts, const std::filesystem::path& file);

// Entropy that binds sealed logins to this application and file format.
std::string protection_entropy(std::string_view app_id);

// One per process. An operation that ends abnormally while holding it breaks it
// for the rest of the process.
class StoreLock {
public:
  std::mutex mutex;
  bool broken = false;
};

struct StoreEnvironment {
  StoreLock& lock;
  // The per-user data folder of the application; nullopt when it cannot be determined.
  std::function<std::optional<std::filesystem::path>()> data_folder;
  StoreParts parts;
};

// Command frame: lock, data folder, store operation, result object.
// The access policy runs before these.
Result<nlohmann::json> load_remembered_login(StoreEnvironment& env);
Result<nlohmann::json> save_remembered_login(StoreEnvironment& env, const Credentials& pair);
Result<nlohmann::json> clear_remembered_login(StoreEnvironment& env);

// Reads `username` and `password` from the command arguments; nullopt when
// either is missing or not a string.
std::optional<Credentials> save_arguments(const nlohmann::json& args);

}  // namespace orvex::login_store
