// What the configuration dialogs decide, apart from the window system: the
// entries of the connection list, the choices read back on OK, and the
// hardware-change code the dialog ends with. The dialog procedures of the
// platform edge drive it through DialogControls.
#pragma once
#include <vector>

#include "zel/driver/text.h"

namespace zel::driver {

class CZelComms;

// One entry of dialog 900's connection list.
struct ConnectionEntry {
    CZelComms* connection = nullptr;   // null: "No Display"
    int port = 0;                      // COM port; 0 for USB and "No Display"
    WString text;
};

// The controls of an open dialog, by id.
class DialogControls {
public:
    virtual ~DialogControls() = default;
    virtual bool Exists(int id) const = 0;
    virtual bool Checked(int id) const = 0;
    virtual void Check(int id, bool on) = 0;
    virtual void Enable(int id, bool on) = 0;
    // The control's text as a number; false when it is not one.
    virtual bool Number(int id, int& value) const = 0;
    virtual void SetNumber(int id, int value) = 0;
    // The range of an up-down control.
    virtual void SetRange(int id, int low, int high) {}
};

// One item of dialog 911's port list.
struct PortItem {
    int port = 0;
    bool allowed = false;
};

} // namespace zel::driver
