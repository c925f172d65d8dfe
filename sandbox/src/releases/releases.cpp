/*
 * Decides which API requests an outdated Windows client may not make, and serves the release
 * manifest and installer files from a configured folder. The minimum version lives in the settings
 * table under "min_windows_version" and also in memory under mutex_; load and setMinimum keep the
 * two in step, and gate reads only the in-memory copy on each request. registerRoutes installs
 * gate as a router guard next to the two update routes, and registerDevRoutes lets the minimum be
 * read and changed. Version text is read as major.minor.patch with an optional pre-release tag,
 * and build metadata after '+' is ignored.
 */
#include "releases/releases.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvex::releases {
namespace {

// Accepts one to nine decimal digits with no leading zero, so "0" passes but "07" and "" fail;
// nine digits keep the value below 10^9, inside a long. On failure out may hold a partial value.
bool parseNumber(std::string_view s, long& out) {
  if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// Only letters, digits, dot, dash and underscore, up to 128 characters and not starting with a
// dot; with no slash or backslash possible the name is a single entry of the folder, and ".." or
// hidden files are refused.
bool safeFileName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

// Returns nothing for a missing path, a directory or a file that cannot be opened; otherwise the
// whole content, read as raw bytes.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool loopbackHost(std::string_view host) {
  auto colon = host.rfind(':');
  std::string_view name = host;
  if (colon != std::string_view::npos && host.find(']') == std::string_view::npos) name = host.substr(0, colon);
  else if (host.rfind("[::1]", 0) == 0) name = "[::1]";
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

}  // namespace

std::optional<Version> parseVersion(std::string_view text) {
  std::string_view core = text.substr(0, text.find('+'));
  Version v;
  auto dash = core.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    core = core.substr(0, dash);
  }
  auto d1 = core.find('.');
  // With no first dot, d2 stays npos and the text is refused.
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parseNumber(core.substr(0, d1), v.major) || !parseNumber(core.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parseNumber(core.substr(d2 + 1), v.patch))
    return std::nullopt;
  return v;
}

// Tags are compared as plain strings, so "rc10" sorts before "rc9".
int compare(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre == b.pre) return 0;
  if (a.pre.empty()) return 1;  // a release ranks above its pre-releases
  if (b.pre.empty()) return -1;
  return a.pre < b.pre ? -1 : 1;
}

Releases::Releases(store::Database& db, std::string folder, std::optional<std::string> minimum)
    : db_(db), folder_(std::move(folder)), initialMinimum_(std::move(minimum)) {}

// With no command-line minimum, an empty or unreadable stored value leaves no minimum in force.
// The database is read before mutex_ is taken.
void Releases::load() {
  if (initialMinimum_) {
    setMinimum(initialMinimum_);
    return;
  }
  auto conn = db_.lease();
  auto stored = store::getSetting(*conn, "min_windows_version");
  std::lock_guard lock(mutex_);
  minimum_.reset();
  minimumText_.clear();
  if (stored && !stored->empty()) {
    minimum_ = parseVersion(*stored);
    if (minimum_) minimumText_ = *stored;
  }
}

std::optional<std::string> Releases::minimum() const {
  std::lock_guard lock(mutex_);
  if (!minimum_) return std::nullopt;
  return minimumText_;
}

// The text is stored as given, with "" for none, before memory changes; a text that does not parse
// still clears the in-memory minimum, so minimumText_ is non-empty only while minimum_ is set.
void Releases::setMinimum(std::optional<std::string> version) {
  {
    auto tx = db_.begin();
    store::putSetting(tx.connection(), "min_windows_version", version.value_or(""));
    tx.commit();
  }
  std::lock_guard lock(mutex_);
  minimum_ = version ? parseVersion(*version) : std::nullopt;
  minimumText_ = minimum_ ? *version : "";
}

// Answers only to refuse. A request without the version header always passes; with a minimum set,
// a header that does not parse or ranks below it gets 426. With minimum 0.3.66, both "0.3.65" and
// "0.3.66-rc1" compare as -1 and are refused.
std::optional<http::Response> Releases::gate(const http::Request& req) const {
  if (req.path.rfind("/api/", 0) != 0) return std::nullopt;
  // The control endpoints are the test harness's, not the client's.
  if (req.path.rfind("/api/dev/", 0) == 0 && req.path != "/api/dev/accounts" && req.path != "/api/dev/login")
    return std::nullopt;
  if (!req.hasHeader("x-orvex-windows-version")) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!minimum_) return std::nullopt;
  auto version = parseVersion(http::trimSpaces(req.header("x-orvex-windows-version")));
  // A version that cannot be read cannot be shown to be new enough.
  if (version && compare(*version, *minimum_) >= 0) return std::nullopt;
  return http::failWithCode(426, "当前客户端版本过低，请更新到 " + minimumText_ + " 或更高版本后继续使用。",
                            "windows_client_update_required");
}

http::Response Releases::manifest(const http::Request& req) const {
  if (folder_.empty()) return http::fail(404, "暂无可用更新");
  auto text = readFile(std::filesystem::path(folder_) / "latest.json");
  if (!text) return http::fail(404, "暂无可用更新");
  auto doc = http::Json::parse(*text, nullptr, false);
  if (!doc.is_object()) return http::fail(500, "发布清单格式不正确");
  // A bare file name in `url` is published from this folder, on the listener that was asked.
  std::string host = req.header("host");
  if (!loopbackHost(host)) host = "127.0.0.1:" + std::to_string(req.localPort);
  std::string base = std::string(req.tls ? "https://" : "http://") + host + "/updates/windows/";
  auto resolve = [&](http::Json& entry) {
    if (entry.is_object() && entry.contains("url") && entry["url"].is_string()) {
      std::string url = entry["url"];
      // A url with a scheme, or a name the file check refuses, is left as written.
      if (url.find("://") == std::string::npos && safeFileName(url)) entry["url"] = base + url;
    }
  };
  resolve(doc);
  if (doc.contains("platforms") && doc["platforms"].is_object())
    for (auto& [_, entry] : doc["platforms"].items()) resolve(entry);
  return http::Response::json(doc);
}

http::Response Releases::file(const http::Request& req) const {
  std::string name = req.param("file");
  // latest.json is refused here so it is served only by manifest, with its urls resolved.
  if (folder_.empty() || !safeFileName(name) || name == "latest.json") return http::fail(404, "文件不存在");
  auto bytes = readFile(std::filesystem::path(folder_) / name);
  if (!bytes) return http::fail(404, "文件不存在");
  return http::Response::bytes(std::move(*bytes), "application/octet-stream");
}

void Releases::registerRoutes(http::Router& router) {
  router.addGuard([this](const http::Request& req) { return gate(req); });
  router.get("/updates/windows/latest.json", [this](http::Request& r) { return manifest(r); });
  router.get("/updates/windows/{file}", [this](http::Request& r) { return file(r); });
}

void Releases::registerDevRoutes(http::Router& router) {
  router.get("/api/dev/min-windows-version", [this](http::Request&) {
    auto m = minimum();
    return http::Response::json({{"minimum", m ? http::Json(*m) : http::Json()}});
  });
  // A missing key, or a value that is neither null nor a parsable string, gives a 400; null clears
  // the minimum.
  router.put("/api/dev/min-windows-version", [this](http::Request& r) {
    auto it = r.json.find("version");
    if (it == r.json.end()) return http::invalid({{"version", "请提供 version（文本或 null）", "missing"}});
    if (it->is_null()) {
      setMinimum(std::nullopt);
      return http::Response::json({{"minimum", nullptr}});
    }
    if (!it->is_string() || !parseVersion(it->get<std::string>()))
      return http::invalid({{"version", "version 须为形如 0.3.66 的版本号", "value"}});
    setMinimum(it->get<std::string>());
    return http::Response::json({{"minimum", it->get<std::string>()}});
  });
}

}  // namespace orvex::releases
