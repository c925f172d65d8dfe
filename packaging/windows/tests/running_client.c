/* Stands in for a running client in the installer's tests: its image holds the installed
 * executable's file and it owns a window of the client's class, which the installer may ask to
 * close. Writes "ready" to the file named by ORVEX_STAND_IN_RECORD once the window exists, and
 * "closed" when asked to close. Gives up after two minutes so a test can never leave it behind. */
#include <windows.h>

static void record(const char *text) {
  wchar_t path[MAX_PATH];
  if (!GetEnvironmentVariableW(L"ORVEX_STAND_IN_RECORD", path, MAX_PATH)) return;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, (DWORD)lstrlenA(text), &written, NULL);
  WriteFile(file, "\n", 1, &written, NULL);
  CloseHandle(file);
}

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      record("closed");
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      record("gave up");
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)previous;
  (void)command_line;
  (void)show;
  WNDCLASSEXW window_class = {0};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"OrvexShellWindow";
  if (!RegisterClassExW(&window_class)) return 2;
  HWND window = CreateWindowExW(0, L"OrvexShellWindow", L"stand-in", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL,
                                instance, NULL);
  if (!window) return 3;
  SetTimer(window, 1, 120000, NULL);
  record("ready");
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
