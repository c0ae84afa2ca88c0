// Identifiers of the server's commands, timers, menus, icons and dialogs
// (also used by its resource script). Control names carry CONTROL_, so they
// never meet the prompt names of the same texts.
#pragma once

#define COMMAND_TRAY_CONFIGURATION 40004
#define COMMAND_TRAY_QUIT 40005
#define COMMAND_MONITOR_CLEAR 40014
#define COMMAND_MONITOR_COPY 40015

#define TIMER_QUIT_WAIT 1
#define TIMER_HARDWARE_CHANGE_WAIT 2
#define TIMER_USB_REDETECT 4

#define MENU_TRAY 109
#define MENU_MONITOR 115
#define ICON_ZEL 117
#define ICON_MONITOR_DISPLAY 118
#define ICON_MONITOR_SPEECH 119
#define BITMAP_DRIVER_TYPES 131

#define IDD_CONFIGURATION 101
#define CONTROL_DRIVER_LIST 1000
#define CONTROL_CONFIGURE 1001
#define CONTROL_README 1002
#define CONTROL_MONITOR 1003
#define CONTROL_DETECT 1004
#define CONTROL_ABOUT 1005
#define CONTROL_DRIVERS_GROUP 1012

#define IDD_HARDWARE_PROGRESS 104
#define IDC_PROGRESS_STAGE 1008
#define IDC_PROGRESS_DRIVER 1009

// Posted by the server to itself: run the work deferred while it was busy.
#define WM_RUN_DEFERRED (WM_APP + 1)
// Posted by the configuration dialog to itself: load the driver whose check
// box the user ticked, once the list's own notification has returned.
#define WM_ENABLE_CHECKED_DRIVER (WM_APP + 2)
// Posted by the configuration dialog to itself: set the first two columns
// back to their widths once the header has finished its own change.
#define WM_RESTORE_COLUMN_WIDTHS (WM_APP + 3)
