/*
 * Starts programs as detached processes and finds this program's own path. start_detached builds
 * an argv and forks an intermediate child, which forks again and exits at once. A close-on-exec
 * pipe tells the parent whether the grandchild's exec ran. start_detached_fresh repeats the start
 * briefly while the program file is still busy.
 */
#include "platform/linux/process_posix.h"

#include "platform/linux/fd_io.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex::platform {

std::filesystem::path PosixProcessLauncher::executable_path() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path means the link could not be read.
  return ec ? std::filesystem::path() : self;
}

// Double fork: the grandchild is re-parented at once, so nobody has to reap it and it
// survives our exit. A close-on-exec pipe tells us whether exec succeeded.
std::string PosixProcessLauncher::start_detached(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::string("cannot create pipe: ") + std::strerror(errno);

  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::string("cannot fork: ") + std::strerror(e);
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    ::close(report[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    // The intermediate child exits 1 when the second fork fails, and the parent reports that as a
    // failed start.
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    int max_fd = static_cast<int>(::sysconf(_SC_OPEN_MAX));
    // Descriptors from 3 up to 65536 are closed, except the report pipe, so the program inherits
    // only the null standard streams.
    for (int fd = 3; fd < max_fd && fd < 65536; ++fd)
      if (fd != report[1]) ::close(fd);
    ::execv(argv[0], argv.data());
    int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_errno = 0;
  // A whole errno value on the pipe means exec failed. A successful exec closes the pipe, so the
  // read hits end of file and returns false.
  bool failed = posix::read_exact(report[0], &exec_errno, sizeof exec_errno);
  ::close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "cannot start the installer process";
  if (failed) return std::string("cannot run the installer: ") + std::strerror(exec_errno);
  return {};
}

std::string PosixProcessLauncher::start_detached_fresh(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args) {
  auto e = start_detached(program, args);
  // Retries at most five more times, 20 ms apart, and only while the error text contains "Text
  // file busy".
  for (int attempt = 0; e.find("Text file busy") != std::string::npos && attempt < 5; ++attempt) {
    // Another thread's fork may briefly hold the just-written file open for writing.
    ::usleep(20000);
    e = start_detached(program, args);
  }
  return e;
}

}  // namespace orvex::platform
