/*
 * Provides the Windows Shell: one top-level window hosting a WebView2 view, the UI message loop,
 * four worker threads, and a queue of tasks handed back to the UI thread. make_shell loads the
 * loader library and checks for a runtime. run then creates the window and starts the asynchronous
 * chain environment, controller, configure, navigate, and pumps messages until the window is
 * destroyed. Workers take jobs from run_off_ui_thread. UiLink posts go into posted_ and wake the
 * window with kRunPosted. At the end, stop_work joins the workers before the web view is released.
 */
#include "platform/windows/windows_shell.h"

#include <windows.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "navigation/url.h"
#include "platform/native.h"
#include "platform/windows/com_handler.h"
#include "platform/windows/text_windows.h"
#include "text/json.h"

namespace orvex::platform::windows {
namespace {

using Microsoft::WRL::ComPtr;
using Task = std::function<void()>;

// A private message that makes the window procedure drain posted_; messages from WM_APP upward are
// free for application use.
constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"OrvexShellWindow";
// Handed to the runtime through EnvironmentOptions::get_AdditionalBrowserArguments.
constexpr wchar_t kBrowserArguments[] =
    L"--autoplay-policy=no-user-gesture-required --disable-background-timer-throttling";
// Bridge messages are small command objects; anything larger is not ours.
constexpr std::size_t kMaxBridgeMessage = 1 << 20;

// The two entry points of WebView2Loader.dll, loaded from beside the executable at run time so
// that a missing loader is a start-up failure with our text, not the system's dialog.
struct Loader {
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using BrowserVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  // Both pointers stay null until load_loader fills them, and load_loader throws unless both were
  // found.
  CreateEnvironment create_environment = nullptr;
  BrowserVersion browser_version = nullptr;
};

// Formats the code as eight hex digits, for example E_FAIL becomes "0x80004005". That is 11
// characters with the NUL, which fits in 16.
std::wstring hresult_text(HRESULT hr) {
  wchar_t text[16];
  wsprintfW(text, L"0x%08X", static_cast<unsigned>(hr));
  return text;
}

// The DLL path is the executable's folder plus the loader's name. With no separator in the path,
// npos + 1 wraps to 0 and the bare name is used. LOAD_WITH_ALTERED_SEARCH_PATH resolves the DLL's
// own dependencies from its folder.
Loader load_loader() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"WebView2Loader.dll";
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) throw std::runtime_error("缺少 WebView2Loader.dll，请重新安装澜岳电竞");
  Loader loader;
  loader.create_environment = reinterpret_cast<Loader::CreateEnvironment>(
      reinterpret_cast<void*>(::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.browser_version = reinterpret_cast<Loader::BrowserVersion>(
      reinterpret_cast<void*>(::GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!loader.create_environment || !loader.browser_version)
    throw std::runtime_error("WebView2Loader.dll 已损坏，请重新安装澜岳电竞");
  return loader;
}

// The environment's options: the browser arguments, nothing else.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions() : ComObject(IID_ICoreWebView2EnvironmentOptions) {}
  // Each put_ returns E_NOTIMPL, so the runtime can read these options but cannot change them.
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy(kBrowserArguments, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    // ORVEX_WEBVIEW2_TARGET_VERSION comes from the build and must expand to a wide string literal,
    // because copy takes a const wchar_t*.
    return copy(ORVEX_WEBVIEW2_TARGET_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

 private:
  // The copy is allocated with CoTaskMemAlloc because the caller frees COM out strings with
  // CoTaskMemFree. The terminator is included, so L"" takes 2 bytes.
  static HRESULT copy(const wchar_t* text, LPWSTR* out) {
    if (!out) return E_POINTER;
    std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text, bytes);
    return S_OK;
  }
};

// A later version of a web view interface, by its IID (MinGW has no __uuidof for the SDK's types).
template <class T>
ComPtr<T> query(IUnknown* object, const IID& iid) {
  ComPtr<T> out;
  // On a failed QueryInterface, or a null object, the result stays empty; callers test it before
  // use.
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
  return out;
}

// Reads a string the web view allocated, and frees it.
std::string take_string(LPWSTR text) {
  // A null string reads as empty. CoTaskMemFree accepts null, so the string is freed on every
  // path.
  std::string out = text ? narrow(text) : std::string();
  ::CoTaskMemFree(text);
  return out;
}

// The "request" number the page's bridge puts beside each command; nullopt when it has none.
std::optional<std::int64_t> request_number(const std::string& json) {
  // Oversized text is refused before it is parsed.
  if (json.size() > kMaxBridgeMessage) return std::nullopt;
  auto parsed = text::parse_outside_json(json);
  if (!parsed.is_object()) return std::nullopt;
  auto it = parsed.find("request");
  // Only an integer counts. {"request":7} gives 7, while {"request":"7"} and a message without the
  // field give nullopt.
  if (it == parsed.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// The first certificate of a PEM text, without its line breaks, to compare one with another.
std::string first_pem_certificate(std::string_view pem) {
  constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  auto from = pem.find(begin);
  auto to = from == std::string_view::npos ? from : pem.find(end, from);
  // Without a BEGIN marker, `to` is npos as well. A BEGIN marker without a following END also
  // gives an empty result, which callers treat as "no certificate".
  if (to == std::string_view::npos) return {};
  std::string body;
  // Whitespace is dropped so that the same certificate with different line wrapping compares
  // equal.
  for (char c : pem.substr(from + begin.size(), to - from - begin.size()))
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') body.push_back(c);
  return body;
}

class WindowsShell final : public Shell {
 public:
  // link_'s post function appends to posted_ under its mutex, then wakes the window if one exists.
  // Tasks posted before that point wait until create_window posts its own wake-up. The workers
  // start here, so run_off_ui_thread works even before run.
  WindowsShell(std::string app_id, Loader loader)
      : app_id_(std::move(app_id)), loader_(loader) {
    link_ = std::make_shared<UiLink>([this](Task task) {
      {
        std::lock_guard lock(posted_mutex_);
        posted_.push_back(std::move(task));
      }
      // post_target_ is atomic because worker threads post through the link while the UI thread
      // sets and clears the window.
      if (HWND target = post_target_.load()) ::PostMessageW(target, kRunPosted, 0, 0);
    });
    for (int i = 0; i < 4; ++i) workers_.emplace_back([this] { work(); });
  }
  // run has normally called stop_work already; a second call finds no workers and an empty queue.
  ~WindowsShell() override { stop_work(); }

  void run_off_ui_thread(Task work) override {
    {
      std::lock_guard lock(jobs_mutex_);
      // Once stopping, new work is dropped silently and never runs.
      if (stopping_) return;
      jobs_.push_back(std::move(work));
    }
    jobs_ready_.notify_one();
  }
  std::shared_ptr<UiLink> ui_link() override { return link_; }
  std::optional<std::filesystem::path> user_data_dir() const override { return user_data_dir_for(app_id_); }
  std::unique_ptr<Sealer> sealer(const std::filesystem::path& folder) override { return make_native_sealer(folder); }
  FileSystem& files() override { return *files_; }
  TemporaryFiles& temporary_files() override { return *temporary_; }
  ProcessLauncher& process_launcher() override { return *launcher_; }

  // DestroyWindow leads to WM_DESTROY, which calls PostQuitMessage and so ends the loop in run. It
  // must be called on the UI thread.
  void quit(int status) override {
    exit_status_ = status;
    if (window_) ::DestroyWindow(window_);
  }

  // spec and hooks are kept as pointers and used by callbacks for the whole run, so both must
  // outlive it.
  int run(const WindowSpec& spec, const ShellHooks& hooks) override {
    spec_ = &spec;
    hooks_ = &hooks;
    // A single-threaded apartment on the UI thread is where the web view's completion handlers and
    // events arrive. CoUninitialize balances only a successful call, and S_FALSE counts as
    // success.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    create_window();
    start_web_view();
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on error, so the > 0 test also ends the loop on
    // error.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // Work still running (a download, a store write) ends before anything it uses goes away.
    stop_work();
    release_web_view();
    if (SUCCEEDED(com)) ::CoUninitialize();
    // A failure recorded asynchronously by fail_startup is thrown only after the workers and the
    // web view are gone.
    if (!startup_error_.empty()) throw std::runtime_error(startup_error_);
    return exit_status_;
  }

 private:
  // --- Workers -----------------------------------------------------------------------------------
  void work() {
    for (;;) {
      Task job;
      {
        std::unique_lock lock(jobs_mutex_);
        jobs_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Waking with an empty queue happens only when stopping, because stop_work has taken every
        // queued job. Remaining jobs are never run after that point.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      try {
        // Exceptions are swallowed; one escaping a worker thread would terminate the process.
        job();
      } catch (...) {
      }
    }
  }

  // Tells running work to give up, drops what has not started and waits for the rest.
  void stop_work() {
    // The link is closed first, then the queue is marked stopping and emptied, then the workers
    // are woken and joined. Jobs still running finish before anything they use is destroyed.
    link_->close();
    std::deque<Task> dropped;
    {
      std::lock_guard lock(jobs_mutex_);
      stopping_ = true;
      // The dropped jobs are destroyed at function exit, outside the mutex.
      dropped.swap(jobs_);
    }
    jobs_ready_.notify_all();
    for (auto& worker : workers_)
      if (worker.joinable()) worker.join();
    workers_.clear();
    // Tasks that running jobs posted while finishing are cleared only after the joins, so they
    // never run later.
    std::lock_guard lock(posted_mutex_);
    posted_.clear();
  }

  // Tasks are taken one at a time and run without the lock. A task may post more through the link,
  // which takes posted_mutex_, and those tasks run in the same pass.
  void run_posted() {
    for (;;) {
      Task task;
      {
        std::lock_guard lock(posted_mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      try {
        task();
      } catch (...) {
      }
    }
  }

  // --- The window --------------------------------------------------------------------------------
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE carries the `this` pointer given to CreateWindowExW; it is stored so that later
    // messages reach handle(). Messages that arrive before it find no pointer and go to
    // DefWindowProcW.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowsShell*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handle(hwnd, message, wparam, lparam) : ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // Outer size for an inner size in logical pixels at `dpi`.
  SIZE outer_size(int width, int height, UINT dpi) const {
    // Logical pixels are scaled by dpi/96, then the frame and title bar are added. For example,
    // 1280 wide at 144 dpi becomes 1920 before the frame is added.
    RECT rect{0, 0, ::MulDiv(width, static_cast<int>(dpi), 96), ::MulDiv(height, static_cast<int>(dpi), 96)};
    ::AdjustWindowRectExForDpi(&rect, kStyle, FALSE, 0, dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }

  // Registers the class and creates the window with `this` as its creation parameter. It then
  // centres and shows the window, and posts one kRunPosted for tasks queued earlier.
  void create_window() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    // The executable's icon group (resource 1) serves the title bar and the task bar.
    window_class.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0,
                                                         LR_DEFAULTSIZE | LR_SHARED));
    window_class.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                           ::GetSystemMetrics(SM_CXSMICON),
                                                           ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (!::RegisterClassExW(&window_class)) throw std::runtime_error("无法注册主窗口");

    // The initial size uses the system DPI. centre_on_monitor recomputes it with the DPI of the
    // monitor the window actually landed on.
    UINT dpi = ::GetDpiForSystem();
    SIZE size = outer_size(spec_->width, spec_->height, dpi);
    window_ = ::CreateWindowExW(0, kWindowClass, widen(spec_->title).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                size.cx, size.cy, nullptr, nullptr, instance, this);
    if (!window_) throw std::runtime_error("无法创建主窗口");
    // From here on, posts through the link wake this window directly.
    post_target_ = window_;
    centre_on_monitor();
    ::ShowWindow(window_, SW_SHOWDEFAULT);
    ::UpdateWindow(window_);
    // Posts made before the window existed.
    ::PostMessageW(window_, kRunPosted, 0, 0);
  }

  void centre_on_monitor() {
    UINT dpi = ::GetDpiForWindow(window_);
    SIZE size = outer_size(spec_->width, spec_->height, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // max(0) pins a window larger than the work area to the area's top-left. A 1500-wide window on
    // a 1366-wide area gets x = work.left.
    int x = work.left + std::max(0L, (work.right - work.left - size.cx) / 2);
    int y = work.top + std::max(0L, (work.bottom - work.top - size.cy) / 2);
    ::SetWindowPos(window_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void fit_web_view() {
    if (!controller_) return;
    RECT bounds;
    ::GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
  }

  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case kRunPosted:
        run_posted();
        return 0;
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // The minimum track size is recomputed with the window's current DPI, so it stays the same
        // logical size on every monitor.
        SIZE min = outer_size(spec_->min_width, spec_->min_height, ::GetDpiForWindow(hwnd));
        info->ptMinTrackSize = POINT{min.cx, min.cy};
        return 0;
      }
      case WM_DPICHANGED: {
        // On a DPI change the window takes the rectangle that Windows suggests, unchanged.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SIZE:
        // minimized_ is atomic because bridge callbacks read it from other threads. The view is
        // hidden while the window is minimised and refitted after every size change.
        minimized_ = wparam == SIZE_MINIMIZED;
        if (controller_) {
          controller_->put_IsVisible(minimized_ ? FALSE : TRUE);
          fit_web_view();
        }
        return 0;
      case WM_MOVE:
      case WM_MOVING:
        // Falls through to DefWindowProcW after notifying the view, so the default moving
        // behaviour is kept.
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        break;
      case WM_DESTROY:
        // Nothing calls into the web view after this: posts are dropped and the controller closed.
        link_->close();
        post_target_ = nullptr;
        release_web_view();
        window_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // Only the first error is kept. It sets exit status 1 and destroys the window, which ends run's
  // loop; run then throws the message.
  void fail_startup(const std::string& description) {
    if (startup_error_.empty()) startup_error_ = description;
    exit_status_ = 1;
    if (window_) ::DestroyWindow(window_);
  }

  // --- The web view ------------------------------------------------------------------------------
  void start_web_view() {
    auto folder = user_data_dir();
    if (!folder) throw std::runtime_error("找不到用户数据文件夹");
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    // Attach adopts the new object's reference without adding another one.
    options.Attach(new EnvironmentOptions());
    auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
          // If the window was destroyed before the environment arrived, the result is ignored.
          if (!window_) return S_OK;
          if (FAILED(result) || !environment) {
            fail_startup("无法启动 WebView2（错误 " + narrow(hresult_text(result)) + "）");
            return S_OK;
          }
          environment_ = environment;
          // Chains into controller creation, and that call's HRESULT is returned.
          return environment_->CreateCoreWebView2Controller(window_, controller_created().Get());
        });
    // A null browser folder selects the installed runtime. An immediate failure throws here; a
    // later failure arrives in the handler and goes through fail_startup.
    HRESULT hr = loader_.create_environment(nullptr, folder->c_str(), options.Get(), created.Get());
    if (FAILED(hr)) throw std::runtime_error("无法启动 WebView2（错误 " + narrow(hresult_text(hr)) + "）");
  }

  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_created() {
    return make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
          // If the window closed meanwhile, the new controller is closed at once instead of being
          // kept.
          if (!window_) {
            if (controller) controller->Close();
            return S_OK;
          }
          if (FAILED(result) || !controller) {
            fail_startup("无法创建网页视图（错误 " + narrow(hresult_text(result)) + "）");
            return S_OK;
          }
          controller_ = controller;
          controller_->get_CoreWebView2(&web_view_);
          if (!web_view_ || FAILED(configure())) {
            fail_startup("无法设置网页视图");
            return S_OK;
          }
          fit_web_view();
          // Navigation starts only after configure, so the guards, filters and bridge are in place
          // before the first request.
          web_view_->Navigate(widen(spec_->start_url).c_str());
          return S_OK;
        });
  }

  // Cancels a navigation that `allowed` refuses (or cannot decide).
  static ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_guard(
      const std::function<bool(std::string_view)>& allowed) {
    // `allowed` is captured by reference. It refers to a member of *hooks_, which must stay alive
    // as long as the view can raise events.
    return make_handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [&allowed](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          // A missing hook, an unreadable address (read as an empty string) or a false answer all
          // cancel the navigation.
          if (!allowed || !allowed(take_string(uri))) args->put_Cancel(TRUE);
          return S_OK;
        });
  }

  HRESULT configure() {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(web_view_->get_Settings(&settings))) return E_FAIL;
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    // DevTools stay enabled only for automation builds.
    if (!spec_->automation) settings->put_AreDevToolsEnabled(FALSE);
    if (auto settings2 = query<ICoreWebView2Settings2>(settings.Get(), IID_ICoreWebView2Settings2)) {
      LPWSTR engine = nullptr;
      settings2->get_UserAgent(&engine);
      // The hook receives the engine's default user agent; an empty answer keeps that default.
      auto user_agent = hooks_->user_agent ? hooks_->user_agent(take_string(engine)) : std::string();
      if (!user_agent.empty()) settings2->put_UserAgent(widen(user_agent).c_str());
    }

    // The registration tokens are discarded: the handlers stay attached until the view is
    // released.
    EventRegistrationToken token;
    // Top-level navigations: the allow-list decides before any request leaves. Frames follow the
    // page's frame-src, checked here before their request too.
    web_view_->add_NavigationStarting(navigation_guard(hooks_->allow_navigation).Get(), &token);
    web_view_->add_FrameNavigationStarting(navigation_guard(hooks_->may_start_load).Get(), &token);
    web_view_->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
              // Handled without a new view: no window is created, and the page's call gets null.
              args->put_Handled(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
    web_view_->add_PermissionRequested(
        make_handler<ICoreWebView2PermissionRequestedEventHandler>(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
              args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
              return S_OK;
            })
            .Get(),
        &token);
    auto web_view4 = query<ICoreWebView2_4>(web_view_.Get(), IID_ICoreWebView2_4);
    // Without ICoreWebView2_4 configure fails, and start-up fails, instead of running with
    // downloads allowed.
    if (!web_view4) return E_FAIL;  // downloads could not be refused
    // Every download, from the page or from a frame, is cancelled before anything is written.
    web_view4->add_DownloadStarting(
        make_handler<ICoreWebView2DownloadStartingEventHandler>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
              args->put_Cancel(TRUE);
              args->put_Handled(TRUE);
              return S_OK;
            })
            .Get(),
        &token);

    // The embedded origin.
    std::wstring filter = widen(std::string(asset_origin)) + L"/*";
    // The newer interface filters requests from every request source kind. Older runtimes fall
    // back to the document-only filter.
    if (auto web_view22 = query<ICoreWebView2_22>(web_view_.Get(), IID_ICoreWebView2_22)) {
      web_view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    } else {
      web_view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    web_view_->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
              return serve(args);
            })
            .Get(),
        &token);

    // The bridge: messages of the main frame only (frames post to their own frame objects, which
    // nobody listens to), with the document's address for the access policy.
    web_view_->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
              on_web_message(args);
              return S_OK;
            })
            .Get(),
        &token);

    // Certificate exceptions are installed only when the window spec lists them.
    if (!spec_->accepted_certificates.empty()) accept_test_certificates();

    if (!hooks_->bridge_script.empty())
      web_view_->AddScriptToExecuteOnDocumentCreated(widen(hooks_->bridge_script).c_str(), nullptr);
    return S_OK;
  }

  // Test builds only: the sandbox's cashier shows a certificate of the test CA, accepted for its
  // host when it is exactly the configured one; every other certificate error keeps its refusal.
  void accept_test_certificates() {
    auto web_view14 = query<ICoreWebView2_14>(web_view_.Get(), IID_ICoreWebView2_14);
    // Without ICoreWebView2_14, every certificate error keeps the runtime's default handling.
    if (!web_view14) return;
    std::vector<std::pair<std::string, std::string>> accepted;
    for (const auto& [host, file] : spec_->accepted_certificates) {
      std::ifstream in(std::filesystem::path(widen(file)), std::ios::binary);
      std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Files that cannot be read, or that hold no certificate, are skipped without an error.
      if (auto body = first_pem_certificate(pem); !body.empty()) accepted.emplace_back(host, std::move(body));
    }
    EventRegistrationToken token;
    web_view14->add_ServerCertificateErrorDetected(
        make_handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
            IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
            [accepted](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) -> HRESULT {
              LPWSTR uri = nullptr;
              args->get_RequestUri(&uri);
              auto url = navigation::parse_url(take_string(uri));
              ComPtr<ICoreWebView2Certificate> certificate;
              LPWSTR pem = nullptr;
              // If the address, the host or the certificate cannot be read, the handler returns
              // without setting an action, so the default refusal stands.
              if (!url || !url->host || FAILED(args->get_ServerCertificate(&certificate)) || !certificate ||
                  FAILED(certificate->ToPemEncoding(&pem)))
                return S_OK;
              auto shown = first_pem_certificate(take_string(pem));
              for (const auto& [host, body] : accepted) {
                // Both must match: the host exactly, and the whitespace-free body of the first
                // certificate.
                if (*url->host == host && shown == body) {
                  args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW);
                  break;
                }
              }
              return S_OK;
            })
            .Get(),
        &token);
  }

  // Answers a request for the embedded origin with whatever hooks->serve returns. Every answer is
  // marked no-store, and carries the content security policy when one is given.
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request))) return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    auto url = take_string(uri);
    std::optional<SchemeResponse> response = hooks_->serve ? hooks_->serve(url) : std::nullopt;
    // A missing hook or a nullopt answer both become a plain-text 404.
    if (!response) response = SchemeResponse{404, "text/plain; charset=utf-8", "Not Found", std::nullopt};
    ComPtr<IStream> body;
    // SHCreateMemStream copies the bytes into a new stream, which Attach adopts without an extra
    // reference.
    body.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(response->body.data()),
                                    static_cast<UINT>(response->body.size())));
    std::string headers = "Content-Type: " + response->content_type + "\r\nCache-Control: no-store";
    if (response->content_security_policy) headers += "\r\nContent-Security-Policy: " + *response->content_security_policy;
    ComPtr<ICoreWebView2WebResourceResponse> reply;
    if (environment_ &&
        SUCCEEDED(environment_->CreateWebResourceResponse(body.Get(), response->status,
                                                          response->status == 200 ? L"OK" : L"Error",
                                                          widen(headers).c_str(), &reply))) {
      // Without an environment, or when building the response fails, no response is set on the
      // request.
      args->put_Response(reply.Get());
    }
    return S_OK;
  }

  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!hooks_->on_bridge_message) return;
    LPWSTR source = nullptr, json = nullptr;
    args->get_Source(&source);
    args->get_WebMessageAsJson(&json);
    auto url = take_string(source);
    auto text = take_string(json);
    auto request = request_number(text);
    // Only messages with an integer request number reach the hook; anything else is ignored and
    // gets no reply.
    if (!request) return;  // not the bridge's: nobody waits for an answer

    BridgeMessage message;
    message.json = std::move(text);
    message.window_label = spec_->label;
    message.url = std::move(url);
    // The minimised state is read through the atomic, so the hook may call this from a worker
    // thread.
    message.window_minimized = [this] { return minimized_.load(); };
    auto link = link_;
    // event must already be JSON text, because it is pasted in as is. Channel 3 with {"x":1} gives
    // {"channel":3,"event":{"x":1}}. This runs on the UI thread only.
    auto send_event = [this](std::int64_t channel, std::string event) {
      // UI thread; the window may already be gone.
      if (!web_view_) return;
      auto envelope = "{\"channel\":" + std::to_string(channel) + ",\"event\":" + event + "}";
      web_view_->PostWebMessageAsJson(widen(envelope).c_str());
    };
    // Callable from any thread: it builds the envelope at once and posts the send through the
    // link. Its copy of the link stays alive even after the shell closes it. Number 7 with "ok"
    // gives {"reply":7,"text":"ok"}. Invalid UTF-8 in the answer is replaced instead of throwing.
    auto reply = [this, link, number = *request](std::string answer) {
      auto envelope = nlohmann::json{{"reply", number}, {"text", std::move(answer)}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace);
      link->post([this, envelope = std::move(envelope)] {
        // web_view_ is checked when the task runs, because the window may have closed since the
        // reply was posted.
        if (web_view_) web_view_->PostWebMessageAsJson(widen(envelope).c_str());
      });
    };
    hooks_->on_bridge_message(std::move(message), send_event, reply);
  }

  // Called from WM_DESTROY and again after the loop; the second call finds every pointer empty and
  // does nothing.
  void release_web_view() {
    if (controller_) controller_->Close();
    web_view_.Reset();
    controller_.Reset();
    environment_.Reset();
  }

  // The same style serves window creation and outer_size, so the frame added in the size
  // calculation matches the real one.
  static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

  std::string app_id_;
  Loader loader_;
  // Non-owning pointers, valid only during run.
  const WindowSpec* spec_ = nullptr;
  const ShellHooks* hooks_ = nullptr;
  // window_ is used on the UI thread; post_target_ is the atomic copy that the link's post
  // function reads from other threads.
  HWND window_ = nullptr;
  std::atomic<HWND> post_target_{nullptr};
  std::atomic<bool> minimized_{false};
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  std::string startup_error_;
  int exit_status_ = 0;

  std::unique_ptr<FileSystem> files_ = make_native_file_system();
  std::unique_ptr<TemporaryFiles> temporary_ = make_native_temporary_files();
  std::unique_ptr<ProcessLauncher> launcher_ = make_native_process_launcher();
  // Shared so that reply callbacks can hold the link beyond the shell's own use of it.
  std::shared_ptr<UiLink> link_;
  std::mutex posted_mutex_;
  std::deque<Task> posted_;
  std::mutex jobs_mutex_;
  std::condition_variable jobs_ready_;
  std::deque<Task> jobs_;
  // Guarded by jobs_mutex_ and never reset, so a stopped shell accepts no more work.
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

// Throws runtime_error with a user-facing message if the loader is missing or damaged, or if no
// runtime is found. Otherwise it builds the shell, which starts its workers straight away.
std::unique_ptr<Shell> make_shell(std::string app_id) {
  // No system dialog for a missing DLL or a failed drive: start-up failures are ours to report.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  auto loader = load_loader();
  LPWSTR version = nullptr;
  HRESULT hr = loader.browser_version(nullptr, &version);
  // A runtime counts as found only when the call succeeds and returns a non-empty version string.
  bool found = SUCCEEDED(hr) && version && version[0];
  ::CoTaskMemFree(version);
  if (!found) {
    throw std::runtime_error("未找到可用的 Microsoft Edge WebView2 运行时（错误 " + narrow(hresult_text(hr)) +
                             "），请先安装 WebView2 运行时");
  }
  return std::make_unique<WindowsShell>(std::move(app_id), loader);
}

}  // namespace orvex::platform::windows
