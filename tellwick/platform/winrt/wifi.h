/*
 * Declares the call that finds the machine's Wi-Fi adapters asynchronously.
 */
#pragma once
#include "platform/platform.h"
#include "platform/wifi.h"

namespace tellwick::winrt {
platform::Status findAllWifiAdapters(std::function<void(platform::Status, platform::WifiAdapterList)> completed);
}
