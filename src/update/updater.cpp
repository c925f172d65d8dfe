/*
 * Implements the updater behind the update commands: check fetches the release manifest over
 * HTTPS, compares its version with the running one and keeps the newer release under a numbered
 * handle; download fetches that release's installer, verifies it, and keeps the bytes under a
 * second handle tied to that release; install writes those bytes out as a program, starts it
 * detached and ends the process. Both kinds of handle live in one map guarded by mutex_. The
 * commands go in order check, download, install, each passing the handles the previous one
 * answered, and close drops either kind at any time.
 */
#include "text/text.h"
#include "update/update.h"

namespace orvex::update {

FailureKind classify_failure(std::string_view text) {
  // Matching is on a lowercased copy, and signature words are tried first, so "certificate
  // signature mismatch" counts as signature, not tls.
  auto t = orvex::text::ascii_lower(text);
  for (auto word : {"signature", "minisign", "signed version", "verification"})
    if (t.find(word) != std::string::npos) return FailureKind::signature;
  for (auto word : {"certificate", "tls", "ssl"})
    if (t.find(word) != std::string::npos) return FailureKind::tls;
  return FailureKind::other;
}

Updater::Updater(Settings settings, platform::ProcessLauncher& launcher, platform::TemporaryFiles& temporary_files,
                 std::function<void()> end_process)
    : settings_(std::move(settings)),
      launcher_(launcher),
      temporary_files_(temporary_files),
      end_process_(std::move(end_process)) {}

std::uint64_t Updater::keep(Resource r) {
  std::lock_guard guard(mutex_);
  // Handles start at 1 and only grow, so 0 never names anything and a closed handle's number is
  // not handed out again.
  auto handle = next_handle_++;
  resources_.emplace(handle, std::move(r));
  return handle;
}

std::optional<Updater::Resource> Updater::find(std::uint64_t handle) {
  std::lock_guard guard(mutex_);
  auto it = resources_.find(handle);
  if (it == resources_.end()) return std::nullopt;
  // A copy of the variant is returned, so its shared_ptr keeps the release or installer alive even
  // if close erases the handle meanwhile.
  return it->second;
}

Outcome Updater::check(const RequestOptions& options) {
  auto current = SemVer::parse(settings_.current_version);
  if (!current) return Outcome::failure("the running version is not a semantic version");
  HttpsRequest request{settings_.endpoint, options.timeout_ms, options.headers, settings_.extra_ca_file, {}, {}};
  request.cancelled = options.cancelled;
  request.max_bytes = settings_.max_manifest_bytes;
  auto body = https_get(request);
  if (auto* e = std::get_if<std::string>(&body)) return Outcome::failure(*e);
  auto& bytes = std::get<std::vector<std::uint8_t>>(body);
  auto parsed = parse_manifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (auto* e = std::get_if<std::string>(&parsed)) return Outcome::failure(*e);
  auto& manifest = std::get<Manifest>(parsed);
  // An equal or older manifest answers success with null, meaning no update, and keeps no handle:
  // running 1.2.0 against a 1.2.0 manifest gives null.
  if (SemVer::compare(manifest.version, *current) <= 0) return Outcome::success(nullptr);
  // The platform entry is looked up only after the comparison, so a missing entry is reported only
  // when a newer release exists.
  auto entry = platform_entry(manifest);
  if (auto* e = std::get_if<std::string>(&entry)) return Outcome::failure(*e);

  nlohmann::json record = {
      {"currentVersion", settings_.current_version},
      {"version", manifest.version_text},
      {"date", manifest.pub_date ? nlohmann::json(*manifest.pub_date) : nlohmann::json(nullptr)},
      {"body", manifest.notes ? nlohmann::json(*manifest.notes) : nlohmann::json(nullptr)},
  };
  // The server's document goes to the page as it came, moved rather than copied.
  record["rawJson"] = std::move(manifest.raw);
  // The release is kept only after every step passed; a failed check leaves no handle behind.
  auto release = std::make_shared<const Release>(Release{std::move(manifest), std::get<PlatformEntry>(entry)});
  record["handle"] = keep(release);
  return Outcome::success(std::move(record));
}

Outcome Updater::download(std::uint64_t update_handle, const RequestOptions& options, const ProgressSink& progress) {
  auto found = find(update_handle);
  // A handle naming an installer instead of a release is refused like an unknown one.
  auto* release = found ? std::get_if<std::shared_ptr<const Release>>(&*found) : nullptr;
  if (!release) return Outcome::failure("no update is known under this handle");

  // Decode the key and signature first: a bad one fails before anything is fetched.
  auto key = decode_public_key(settings_.pubkey);
  if (auto* e = std::get_if<std::string>(&key)) return Outcome::failure(*e);
  auto sig = decode_signature((*release)->entry.signature);
  if (auto* e = std::get_if<std::string>(&sig)) return Outcome::failure(*e);

  auto emit = [&](nlohmann::json event) {
    if (progress) progress(event);
  };
  HttpsRequest request{(*release)->entry.url, options.timeout_ms, options.headers, settings_.extra_ca_file,
                       [&](std::optional<std::uint64_t> length) {
                         // Started carries a null contentLength when the length is unknown; each
                         // received chunk becomes one Progress event with its size.
                         emit({{"event", "Started"},
                               {"data", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}}}});
                       },
                       [&](std::size_t n) { emit({{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); }};
  request.cancelled = options.cancelled;
  request.max_bytes = settings_.max_installer_bytes;
  auto body = https_get(request);
  if (auto* e = std::get_if<std::string>(&body)) return Outcome::failure(*e);
  // Finished is sent before verification, so the page can see Finished and still get a failure
  // answer.
  emit({{"event", "Finished"}});

  // The installer records the very release object it was fetched for; install compares these
  // pointers.
  auto installer = std::make_shared<Installer>(Installer{*release, std::move(std::get<Bytes>(body))});
  auto& signature = std::get<MinisignSignature>(sig);
  if (auto e = verify(std::get<MinisignKey>(key), signature, installer->bytes); !e.empty()) return Outcome::failure(e);
  // Besides the signature over the bytes, the signature's trusted comment is checked against this
  // release's version text, so bytes signed for another version are refused.
  if (auto e = check_signed_version(signature.trusted_comment, (*release)->manifest.version_text); !e.empty())
    return Outcome::failure(e);
  return Outcome::success(keep(std::shared_ptr<const Installer>(std::move(installer))));
}

std::vector<std::string> Updater::installer_arguments(bool restart_after_install) {
  std::vector<std::string> args{"--passive", "--update"};
  if (restart_after_install) {
    args.push_back("--restart");
    // The restart request carries whatever path the launcher reports as the running program.
    args.push_back(launcher_.executable_path().string());
  }
  return args;
}

Outcome Updater::install(std::uint64_t update_handle, std::uint64_t bytes_handle, bool restart_after_install) {
  auto update = find(update_handle);
  auto installer_res = find(bytes_handle);
  auto* release = update ? std::get_if<std::shared_ptr<const Release>>(&*update) : nullptr;
  if (!release) return Outcome::failure("no update is known under this handle");
  auto* installer = installer_res ? std::get_if<std::shared_ptr<const Installer>>(&*installer_res) : nullptr;
  if (!installer) return Outcome::failure("no downloaded installer is known under this handle");
  // Bytes are verified for one release; under another update's handle they would install unchecked.
  if ((*installer)->release != *release) return Outcome::failure("the downloaded installer belongs to another update");

  {
    std::lock_guard guard(mutex_);
    // Testing and setting the flag under one lock keeps two concurrent installs from both getting
    // past here.
    if (installing_) return Outcome::failure("another installation is already running");
    installing_ = true;
  }
  // Freed again however this one fails; kept once the installer has started (the process ends).
  struct Slot {
    Updater& updater;
    bool kept = false;
    // Runs on every return before kept is set, including a failed write or launch, so a failed
    // install frees the slot for another try.
    ~Slot() {
      if (kept) return;
      std::lock_guard guard(updater.mutex_);
      updater.installing_ = false;
    }
  } slot{*this};

  auto written = temporary_files_.write_program((*installer)->bytes, settings_.temp_dir);
  if (auto* e = std::get_if<std::string>(&written)) return Outcome::failure(*e);
  const auto& file = std::get<std::filesystem::path>(written);
  // An empty answer means the installer started; any other text is the failure.
  auto e = launcher_.start_detached_fresh(file, installer_arguments(restart_after_install));
  if (!e.empty()) {
    std::error_code ec;
    // Removal errors go to ec and are ignored; the launch error is what gets answered.
    std::filesystem::remove(file, ec);
    return Outcome::failure(e);
  }
  slot.kept = true;
  // The installer owns the file from here; it replaces this program, which ends now.
  end_process_();
  // Reached only if end_process_ returns; installing_ stays set, so any later install is refused.
  return Outcome::success(nullptr);
}

Outcome Updater::download_and_install(std::uint64_t update_handle, const RequestOptions& options,
                                      const ProgressSink& progress, bool restart_after_install) {
  auto downloaded = download(update_handle, options, progress);
  if (!downloaded.ok) return downloaded;
  auto bytes_handle = downloaded.value.get<std::uint64_t>();
  auto installed = install(update_handle, bytes_handle, restart_after_install);
  // The bytes handle is closed whatever install answered; the release handle stays open.
  close(bytes_handle);
  return installed;
}

Outcome Updater::close(std::uint64_t handle) {
  std::lock_guard guard(mutex_);
  // Either kind of handle can be closed; closing the same one twice fails the second time.
  if (resources_.erase(handle) == 0) return Outcome::failure("更新资源不存在或已释放");
  return Outcome::success(nullptr);
}

}  // namespace orvex::update
