// The round trip of a sent Tellwick request (NullRequest, through the object
// to its worker window and back) against a bare SendMessage to a window of
// another thread in the same process, sampled alternately in one run.
//   tellwick_request.exe   (under Wine: tests/kit/wine-run bench/bin/tellwick_request.exe)
#include <cstdio>
#include <thread>

#include "bench_common.h"
#include "tellwick.h"
#include "zel/testkit/install.h"

using namespace zel::bench;

namespace {

constexpr int RUNS = 5000;

LRESULT CALLBACK bareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain() {
  HMODULE library = LoadLibraryW((zel::testkit::productFolder() + L"\\Tellwick.dll").c_str());
  auto create = library ? reinterpret_cast<decltype(&Create_Tellwick)>(
                              reinterpret_cast<void*>(GetProcAddress(library, "Create_Tellwick")))
                        : nullptr;
  TellwickAPI* api = nullptr;
  if (!create || create(&IID_TellwickAPI, &api) != 0) {
    std::printf("Tellwick.dll cannot be loaded\n");
    return 1;
  }
  api->Initialize(5, 10, 2);

  HWND bare = nullptr;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = bareProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BareRequestWindow";
    RegisterClassW(&wc);
    bare = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  WaitForSingleObject(ready, INFINITE);

  PairedMedians m = pairedMediansMs(
      RUNS, [&] { api->NullRequest(1); }, [&] { SendMessageW(bare, WM_APP, 0, 0); });
  std::printf("NullRequest round trip  %.4f ms\n", m.a);
  std::printf("bare SendMessage        %.4f ms\n", m.b);
  std::printf("ratio                   %.2f (goal: at most 1.2)\n", m.a / m.b);

  PostMessageW(bare, WM_QUIT, 0, 0);
  owner.join();
  api->Release();
  return 0;
}
