// Identifiers of the server's commands, timers and dialogs (also used by its
// resource script).
#pragma once

#define COMMAND_TRAY_CONFIGURATION 40004
#define COMMAND_TRAY_QUIT 40005

#define TIMER_QUIT_WAIT 1
#define TIMER_HARDWARE_CHANGE_WAIT 2
#define TIMER_USB_REDETECT 4

#define IDD_HARDWARE_PROGRESS 104
#define IDC_PROGRESS_STAGE 1008
#define IDC_PROGRESS_DRIVER 1009

// Posted by the server to itself: run the work deferred while it was busy.
#define WM_RUN_DEFERRED (WM_APP + 1)
