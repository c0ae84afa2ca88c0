// Identifiers of the Wi-Fi and connectivity interfaces the real backend
// calls; the parameterized ones with the signature each is derived from
// (the tests derive them again). Platform-free, so it builds natively.
#pragma once

#include "platform/winrt/interface_ids.h"

namespace tellwick::winrt_ids {

// An id is needed only where an interface is asked for by id, here from the activation factory.
// Interfaces that arrive as typed out parameters need none.
inline constexpr Id IWiFiAdapterStatics = {
    0xda25fddd, 0xd24c, 0x43e3, {0xaa, 0xbd, 0xc4, 0x65, 0x9f, 0x73, 0x0f, 0x99}};
// connectionOf queries for this one, since a profile arrives as its default interface.
inline constexpr Id IConnectionProfile2 = {
    0xe2045145, 0x4c9f, 0x400c, {0x91, 0x50, 0x7e, 0xc7, 0xd6, 0xe2, 0x88, 0x8a}};
// Queried from the freshly activated credential, which arrives as IInspectable.
inline constexpr Id IPasswordCredential = {
    0x6ab18989, 0xc720, 0x41a7, {0xa6, 0xc1, 0xfe, 0xad, 0xb3, 0x63, 0x29, 0xa0}};

// The signature nests: the outer pinterface is the completion handler, its argument is the vector
// view, and the view's argument is the adapter class with its default interface. The id follows
// from the exact text, so the two must change together.
inline constexpr Derived AsyncOperationCompletedHandler_VectorView_WiFiAdapter = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};"
    "rc(Windows.Devices.WiFi.WiFiAdapter;{a6c4e423-3d75-43a4-b9de-11e26b72d9b0})))",
    {0x92902a07, 0x2f18, 0x56e9, {0x87, 0xfb, 0x24, 0xfe, 0x19, 0xf7, 0x06, 0x88}}};
// One level shallower than the adapter list: the operation yields a single object, so the class
// stands directly as the handler's argument.
inline constexpr Derived AsyncOperationCompletedHandler_WiFiConnectionResult = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
    "rc(Windows.Devices.WiFi.WiFiConnectionResult;{143bdfd9-c37d-40be-a5c8-857bce85a931}))",
    {0xf380eb8d, 0x1e52, 0x5350, {0xa2, 0x88, 0x86, 0x1c, 0x96, 0x3a, 0x84, 0xf0}}};
// Same shape as the connection result, with the profile class and its default interface as the
// argument.
inline constexpr Derived AsyncOperationCompletedHandler_ConnectionProfile = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
    "rc(Windows.Networking.Connectivity.ConnectionProfile;{71ba143c-598e-49d0-84eb-8febaedcc195}))",
    {0xe4f0c96a, 0x0571, 0x59f4, {0xa9, 0xa9, 0xaf, 0xac, 0x3e, 0x61, 0xca, 0xa0}}};

// Gathers the derived ids for code that walks them. The table is kept by hand: a new Derived
// constant has to be added here as well, or a walk won't reach it.
inline constexpr const Derived* kWifiDerived[] = {&AsyncOperationCompletedHandler_VectorView_WiFiAdapter,
                                                  &AsyncOperationCompletedHandler_WiFiConnectionResult,
                                                  &AsyncOperationCompletedHandler_ConnectionProfile};

}  // namespace tellwick::winrt_ids
