// The HID backend of a shipped driver library.
#include "zel/driver/win_environment.h"
#include "zel/driver/win_hid.h"

zel::driver::HidBackend& zel::driver::libraryHidBackend()
{
    static WinHidBackend backend;
    return backend;
}
