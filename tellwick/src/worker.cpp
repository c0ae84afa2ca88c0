// The worker thread: the hidden window "TellwickWnd", the hidden log dialog
// and the message loop that runs every request and component event.
#include <exception>

#include "logging.h"
#include "module.h"
#include "tellwick_messages.h"
#include "tellwick_object.h"

using namespace tellwick_msg;

namespace OrvanelTellwick {
namespace {

constexpr int kLogDialog = 101;
constexpr int kLogEdit = 1001;

void signalNamed(const wchar_t* name, bool create) {
  HANDLE event = create ? CreateEventW(nullptr, FALSE, FALSE, name) : OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (!event) return;
  SetEvent(event);
  CloseHandle(event);
}

}  // namespace

DWORD WINAPI Tellwick::WorkerThreadMain(void* self) {
  // Nothing may unwind out of a thread procedure.
  try {
    static_cast<Tellwick*>(self)->runWorker();
  } catch (...) {
  }
  return 0;
}

void Tellwick::runWorker() {
  HINSTANCE module = tellwick::moduleInstance();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = TellwickWndProc;
  wc.cbWndExtra = 4;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // a second object in the process finds it registered

  HWND window = CreateWindowExW(WS_EX_NOACTIVATE, kWindowClass, kWindowName, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, module, this);
  workerWindow_ = window;
  if (window) {
    bool apartment = platform_->enterApartment().ok();
    std::vector<tellwick::platform::LanguageRef> languages;
    if (platform_->supportedTopicLanguages(&languages).ok()) languages_ = std::move(languages);

    logDialog_ = CreateDialogParamW(module, MAKEINTRESOURCEW(kLogDialog), window, LogDialogProc,
                                    reinterpret_cast<LPARAM>(this));
    logEdit_ = logDialog_ ? GetDlgItem(logDialog_, kLogEdit) : nullptr;
    if (logEdit_) SendMessageW(logEdit_, EM_SETLIMITTEXT, 0xFFFFFFFF, 0);
    if (logDialog_) ShowWindow(logDialog_, SW_HIDE);

    signalNamed(kStartupEvent, false);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (logDialog_ && IsDialogMessageW(logDialog_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Nothing reaches the object through the windows from here on.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (logDialog_) SetWindowLongPtrW(logDialog_, DWLP_USER, 0);
    workerWindow_ = nullptr;
    if (logDialog_) DestroyWindow(logDialog_);
    DestroyWindow(window);
    logDialog_ = nullptr;
    logEdit_ = nullptr;
    if (apartment) platform_->leaveApartment();
  }
  workerWindow_ = nullptr;
  signalNamed(kShutdownEvent, true);
  finishWithWorker();
}

INT_PTR CALLBACK Tellwick::LogDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetWindowTextW(dialog, L"Tellwick");
      return TRUE;
    }
    auto* self = reinterpret_cast<Tellwick*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self) return FALSE;
    switch (message) {
      case WM_SIZE: {
        RECT client;
        GetClientRect(dialog, &client);
        HWND edit = GetDlgItem(dialog, kLogEdit);
        if (edit) MoveWindow(edit, 5, 5, client.right - 10, client.bottom - 10, TRUE);
        return TRUE;
      }
      case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
          // Hidden, never destroyed; lines keep coming while the flag is set.
          ShowWindow(dialog, SW_HIDE);
          return TRUE;
        }
        break;
    }
  } catch (...) {
  }
  return FALSE;
}

void Tellwick::AppendLogLine(const std::wstring& line) {
  if (!logShown_ || !logEdit_) return;
  HWND edit = logEdit_;
  // Caret to the end of the text, then the line and a line break.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, EM_SETSEL, -1, -1);
  Sleep(0);
  SendMessageW(edit, EM_SETSEL, -1, -1);
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
  SendMessageW(edit, EM_SETSEL, -1, -1);
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r\n"));
}

}  // namespace OrvanelTellwick
