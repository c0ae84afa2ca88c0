// Names of the kernel objects and window classes that cross processes.
#pragma once

namespace zel::names {

// The logon variant of the share appends only "LOGON" (the normal name ends in "_").
inline constexpr const wchar_t* CLIENT_SHARE = L"Orvanel_ZEL32_SHARE_V200_";
inline constexpr const wchar_t* CLIENT_SHARE_LOGON = L"Orvanel_ZEL32_SHARE_V200_LOGON";
inline constexpr const wchar_t* CLIENT_SHARE_OLD = L"Orvanel_ZEL32_SHARE_V200";
inline constexpr const wchar_t* CLIENT_SEMAPHORE = L"Orvanel_ZEL32_SEMAPHORE_V200";
inline constexpr const wchar_t* CLIENT_SEMAPHORE_LOGON = L"Orvanel_ZEL32_SEMAPHORE_V200_LOGON";
inline constexpr const wchar_t* CHANNEL_FORMAT = L"ZEL_CHANNEL_%08X";
inline constexpr const wchar_t* DRIVER_SHARE_FORMAT = L"Orvanel_%ls_SHARE_V200";
inline constexpr const wchar_t* DRIVER_SHARE_LOGON_FORMAT = L"Orvanel_%ls_SHARE_V200_LOGON";
inline constexpr const wchar_t* DRIVER_SEMAPHORE_FORMAT = L"Orvanel_%ls_SEMAPHORE_V200";
inline constexpr const wchar_t* DRIVER_SEMAPHORE_LOGON_FORMAT = L"Orvanel_%ls_SEMAPHORE_V200_LOGON";
inline constexpr const wchar_t* INSTANCE_CHECK = L"ZelStartupInstanceCheck";
inline constexpr const wchar_t* INSTANCE_CHECK_LOGON = L"ZelStartupInstanceCheck_LOGON";
inline constexpr const wchar_t* DEBUG_MUTEX = L"ZEL dprintf";

inline constexpr const wchar_t* SERVER_CLASS = L"ZELSERVER";
inline constexpr const wchar_t* SERVER_TITLE = L"Zelbridge";
inline constexpr const wchar_t* UNIT_CLASS = L"Orvanel_zel_unit_window";
inline constexpr const wchar_t* DRIVER_CLASS = L"Orvanel_zel_driver_window";

inline constexpr unsigned INSTANCE_CHECK_SIZE = 32;

// The product's registry key (installation record, driver settings below it,
// one subkey per driver) and its folder below the application-data folder.
inline constexpr const wchar_t* SETTINGS_KEY = L"SOFTWARE\\Orvanel\\ZEL";
inline constexpr const wchar_t* SETTINGS_COMPANY_FOLDER = L"Orvanel";
inline constexpr const wchar_t* SETTINGS_FOLDER = L"Orvanel\\ZEL";

// The global atom a portable-drive launcher sets: settings and logs then stay on that drive.
inline constexpr const wchar_t* PORTABLE_MARKER = L"Orvanel_Trov_Drive_7Q2MZK4VX9C1RB8TNW3HJ6PD5LFY0SG4AE7UKQ2X";

} // namespace zel::names
