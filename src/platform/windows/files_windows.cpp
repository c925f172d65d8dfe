/*
 * Implements file access, writing the installer to a temporary file, and starting programs
 * detached, on Windows. read_all opens files with full sharing, so rename_replacing can swap a
 * file in under a reader. rename_replacing first tries a POSIX-semantics rename by handle and
 * falls back to MoveFileExW when the system refuses that information class. The Handle wrapper
 * closes what it holds and reports whether the close worked, which WindowsFile::close and
 * write_program rely on. start_detached_fresh retries while start_detached returns its
 * sharing-violation text, so both must keep that string identical.
 */
#include "platform/windows/files_windows.h"

#include <windows.h>

#include <array>
#include <cstring>

#include "platform/windows/text_windows.h"

namespace orvex::platform {
namespace {

// Owns one Win32 handle and closes it on destruction; copying is deleted so no handle is closed
// twice.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  // Both INVALID_HANDLE_VALUE and null count as no handle, since different Win32 calls use
  // different failure values.
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Returns CloseHandle's result so callers can treat a failed close as a failed write; a second
  // reset finds no handle and returns true.
  bool reset() {
    bool ok = true;
    if (valid()) ok = ::CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// Loops because WriteFile may write less than asked. A zero-byte write counts as failure, so the
// loop cannot spin forever.
bool write_all(HANDLE file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // Caps each call at 1u << 30 bytes (1 GiB) so the count fits the DWORD parameter for any
    // size_t input.
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// A missing folder on the path counts as missing too, so reads or removals under an absent folder
// report not_found rather than failed.
bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

class WindowsFile final : public WritableFile {
 public:
  explicit WindowsFile(HANDLE h) : handle_(h) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    return handle_.valid() && write_all(handle_.get(), bytes.data(), bytes.size());
  }
  bool flush_to_disk() override { return handle_.valid() && ::FlushFileBuffers(handle_.get()) != 0; }
  // Closing twice returns false the second time, because the handle is no longer valid.
  bool close() override { return handle_.valid() && handle_.reset(); }

 private:
  Handle handle_;
};

// unsupported tells rename_replacing to try the classic move. failed ends the rename without a
// fallback.
enum class Rename { done, failed, unsupported };

// Windows 10 1607's FileRenameInfoEx, which the headers hide for an older target.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1, kRenamePosixSemantics = 0x2;

Rename posix_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // DELETE access is what a rename by handle needs. FILE_FLAG_OPEN_REPARSE_POINT makes a link
  // itself be renamed, not its target.
  Handle source(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // A source that cannot be opened is a plain failure: falling back to MoveFileExW would not help.
  if (!source.valid()) return Rename::failed;
  std::wstring target = to.wstring();
  // sizeof(FILE_RENAME_INFO) already holds one wchar_t of FileName, which leaves room for the
  // terminator copied below.
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  std::memcpy(info, &flags, sizeof flags);  // the Flags member shares ReplaceIfExists's place
  info->RootDirectory = nullptr;
  // The length is in bytes and excludes the terminator.
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  if (::SetFileInformationByHandle(source.get(), kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size())))
    return Rename::done;
  DWORD error = ::GetLastError();
  // These errors mean the system or volume does not know FileRenameInfoEx. Any other error, such
  // as access denied, is a real failure.
  bool unsupported = error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
  return unsupported ? Rename::unsupported : Rename::failed;
}

class WindowsFileSystem final : public FileSystem {
 public:
  // out is assigned only when the whole read succeeds, so a failed or too-large read leaves the
  // caller's vector as it was.
  ReadStatus read_all(const std::filesystem::path& file, std::vector<std::uint8_t>& out,
                      std::uint64_t max_bytes) override {
    // Readers share delete access so that a save can replace the file while it is being read:
    // this handle keeps the old file whole. Links are not followed, and only a plain disk file
    // is read.
    Handle h(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr));
    if (!h.valid()) return is_missing(::GetLastError()) ? ReadStatus::not_found : ReadStatus::failed;
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe, device, directory or reparse point is refused, so only a regular disk file's bytes
    // are returned.
    if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return ReadStatus::failed;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The size check up front refuses an oversized file without reading it; the loop below still
    // guards against growth during the read.
    if (size > max_bytes) return ReadStatus::too_large;
    std::vector<std::uint8_t> bytes;
    // Reserving the reported size avoids reallocation when the file does not change while it is
    // read.
    bytes.reserve(static_cast<std::size_t>(size));
    std::array<std::uint8_t, 16384> chunk{};
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(h.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) return ReadStatus::failed;
      if (got == 0) break;
      // The file grew while being read.
      if (bytes.size() + got > max_bytes) return ReadStatus::too_large;
      bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
    }
    out = std::move(bytes);
    return ReadStatus::ok;
  }

  bool create_directories(const std::filesystem::path& dir) override {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Also succeeds when the folder already existed, and fails when a non-folder has that name.
    return !ec && std::filesystem::is_directory(dir, ec);
  }

  std::unique_ptr<WritableFile> create_new(const std::filesystem::path& file) override {
    // Share mode 0 keeps other openers out while it is written, and CREATE_NEW fails on an
    // existing name instead of truncating it.
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsFile>(h);
  }

  bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // POSIX semantics replace the name even while a reader (a virus scanner, another instance)
    // holds the old file open with delete sharing; that reader keeps the old file whole. Systems
    // without it refuse the information class, and get the classic move.
    switch (posix_rename(from, to)) {
      case Rename::done: return true;
      case Rename::failed: return false;
      case Rename::unsupported: break;
    }
    // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  RemoveStatus remove(const std::filesystem::path& file) override {
    // A folder missing from the path also reports not_found, through is_missing.
    if (::DeleteFileW(file.c_str())) return RemoveStatus::removed;
    return is_missing(::GetLastError()) ? RemoveStatus::not_found : RemoveStatus::failed;
  }

  std::uint64_t process_id() override { return ::GetCurrentProcessId(); }
};

// Produces bytes * 2 lowercase hex digits, taking the low four bits of the state after each
// xorshift step; 6 bytes give 12 digits.
std::wstring random_hex(std::size_t bytes) {
  static constexpr wchar_t digits[] = L"0123456789abcdef";
  std::wstring out;
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  // Seeded from the performance counter, the process id shifted into the high half, and the tick
  // count, so two processes differ even when started together.
  std::uint64_t x = static_cast<std::uint64_t>(counter.QuadPart) ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
                    ::GetTickCount64();
  for (std::size_t i = 0; i < bytes * 2; ++i) {
    // xorshift: file names only need to differ, not to be secret.
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out.push_back(digits[x & 15]);
  }
  return out;
}

}  // namespace

std::unique_ptr<FileSystem> make_windows_file_system() { return std::make_unique<WindowsFileSystem>(); }

std::variant<std::filesystem::path, std::string> WindowsTemporaryFiles::write_program(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& dir) {
  std::filesystem::path folder = dir;
  if (folder.empty()) {
    std::array<wchar_t, MAX_PATH + 1> temp{};
    DWORD n = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    // A zero return means failure; a result larger than the buffer is the length it would need, so
    // both cases refuse.
    if (n == 0 || n > temp.size()) return std::string("no temporary folder for the installer");
    folder = std::filesystem::path(std::wstring(temp.data(), n));
  }
  // CREATE_NEW: a name someone else took is never opened, so try a few.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Gives names like orvex-update-<12 hex digits>.exe in the chosen folder.
    auto file = folder / (L"orvex-update-" + random_hex(6) + L".exe");
    HANDLE raw = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
      // Only a name collision retries, with a fresh random name. Any other error stops at once.
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return std::string("cannot create the installer file");
    }
    Handle h(raw);
    bool ok = write_all(h.get(), bytes.data(), bytes.size()) && ::FlushFileBuffers(h.get());
    // reset runs first so the handle is closed even after a failed write, and a failed close also
    // fails the result.
    ok = h.reset() && ok;
    if (!ok) {
      ::DeleteFileW(file.c_str());
      return std::string("cannot write the installer file");
    }
    return file;
  }
  return std::string("cannot create the installer file");
}

namespace windows {

// An argument with no whitespace or quote is returned as it is. An empty argument becomes a pair
// of quotes so it still counts as one argument.
std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless they precede a quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes are doubled so they do not escape the closing quote: a path "C:\my dir\"
  // ends in \\".
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace windows

std::string WindowsProcessLauncher::start_detached(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args) {
  // The program also leads the command line, as argv[0], because CreateProcessW does not add it.
  std::wstring command_line = windows::quote_argument(program.wstring());
  // Each UTF-8 argument is widened and then quoted on its own.
  for (const auto& arg : args) command_line += L" " + windows::quote_argument(windows::widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No handles of ours are inherited, and the program has no console of ours to die with.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup, &info)) {
    DWORD error = ::GetLastError();
    // start_detached_fresh compares against this exact text to decide whether to retry.
    return error == ERROR_SHARING_VIOLATION ? "the installer file is still in use"
                                            : "cannot run the installer (error " + std::to_string(error) + ")";
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  // The started process keeps running after both of its handles are closed; it is not waited for.
  return {};
}

std::string WindowsProcessLauncher::start_detached_fresh(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args) {
  auto e = start_detached(program, args);
  // Tries at most 11 times, about one second of waiting in all, and only while the error is the
  // sharing violation.
  for (int attempt = 0; e == "the installer file is still in use" && attempt < 10; ++attempt) {
    // A virus scanner may hold a file it has just seen written for a moment.
    ::Sleep(100);
    e = start_detached(program, args);
  }
  return e;
}

std::filesystem::path WindowsProcessLauncher::executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // When the path fills the whole buffer it may be cut off, so the buffer is doubled and the
    // call repeated. From MAX_PATH (260) this goes up to 33280, which is tried once before giving
    // up.
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace orvex::platform
