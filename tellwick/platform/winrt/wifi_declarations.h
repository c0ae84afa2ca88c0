// Our own declarations of the Wi-Fi, connectivity and credential interfaces
// the real backend calls, in the runtime's vtable order. Methods this
// component never calls keep their slot with a generic signature.
#pragma once

#include "platform/winrt/declarations.h"

namespace tellwick::winrt {

// The runtime's box for an optional byte. A null pointer means there is no value, which is why
// connectionOf tests the pointer before calling get_Value.
struct IReferenceOfByte : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Value(BYTE* value) = 0;
};

// Runtime enumerations are 32-bit integers in the binary interface, so both values are received as
// INT32 and passed on as plain numbers.
struct INetworkSecuritySettings : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_NetworkAuthenticationType(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NetworkEncryptionType(INT32* value) = 0;
};

// Calls go by position, not by name. IInspectable fills slots 0 to 5, so get_Uptime is 6, get_Ssid
// 7 and get_SecuritySettings 14. Removing the get_Uptime placeholder would make get_Ssid call
// get_Uptime with the wrong kind of argument, and nothing would fail to compile.
struct IWiFiAvailableNetwork : IInspectable {
  TW_SLOT(get_Uptime);
  virtual HRESULT STDMETHODCALLTYPE get_Ssid(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bssid(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ChannelCenterFrequencyInKilohertz(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NetworkRssiInDecibelMilliwatts(DOUBLE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SignalBars(BYTE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NetworkKind(INT32* value) = 0;
  TW_SLOT(get_PhyKind);
  virtual HRESULT STDMETHODCALLTYPE get_SecuritySettings(INetworkSecuritySettings** value) = 0;
  TW_SLOT(get_BeaconInterval);
  TW_SLOT(get_IsWiFiDirect);
};

// The placeholder puts get_AvailableNetworks in the second slot after IInspectable. The view is
// declared over plain interfaces, and itemsOf gives the items their type.
struct IWiFiNetworkReport : IInspectable {
  TW_SLOT(get_Timestamp);
  virtual HRESULT STDMETHODCALLTYPE get_AvailableNetworks(IVectorViewOfInterface** value) = 0;
};

struct IWiFiConnectionResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionStatus(INT32* value) = 0;
};

struct IWlanConnectionProfileDetails : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetConnectedSsid(HSTRING* value) = 0;
};

// Reached by query from a profile, not delivered directly. The placeholders alternate with the
// methods in use: get_IsWlanConnectionProfile is slot 7, get_WlanConnectionProfileDetails 9 and
// GetSignalBars 11.
struct IConnectionProfile2 : IInspectable {
  TW_SLOT(get_IsWwanConnectionProfile);
  virtual HRESULT STDMETHODCALLTYPE get_IsWlanConnectionProfile(boolean* value) = 0;
  TW_SLOT(get_WwanConnectionProfileDetails);
  virtual HRESULT STDMETHODCALLTYPE get_WlanConnectionProfileDetails(IWlanConnectionProfileDetails** value) = 0;
  TW_SLOT(get_ServiceProviderGuid);
  virtual HRESULT STDMETHODCALLTYPE GetSignalBars(IReferenceOfByte** value) = 0;
};

// Five placeholders occupy slots 6 to 10, so that GetConnectedProfileAsync lands on 11.
struct INetworkAdapter : IInspectable {
  TW_SLOT(get_OutboundMaxBitsPerSecond);
  TW_SLOT(get_InboundMaxBitsPerSecond);
  TW_SLOT(get_IanaInterfaceType);
  TW_SLOT(get_NetworkItem);
  TW_SLOT(get_NetworkAdapterId);
  virtual HRESULT STDMETHODCALLTYPE GetConnectedProfileAsync(IAsyncOperationOfInterface** operation) = 0;
};

// Each property takes two slots, the getter before the setter, so put_Password is the sixth
// method, slot 11. The two other setters must stay for its sake even where nothing calls them.
struct IPasswordCredential : IInspectable {
  TW_SLOT(get_Resource);
  virtual HRESULT STDMETHODCALLTYPE put_Resource(HSTRING) = 0;
  TW_SLOT(get_UserName);
  virtual HRESULT STDMETHODCALLTYPE put_UserName(HSTRING) = 0;
  TW_SLOT(get_Password);
  virtual HRESULT STDMETHODCALLTYPE put_Password(HSTRING value) = 0;
};

// The adapter's default interface, which is how FindAllAdaptersAsync delivers each item. The event
// and ConnectAsync entries hold the positions of the methods behind them.
struct IWiFiAdapter : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_NetworkAdapter(INetworkAdapter** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ScanAsync(IAsyncAction** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NetworkReport(IWiFiNetworkReport** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AvailableNetworksChanged(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AvailableNetworksChanged(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectAsync(IWiFiAvailableNetwork*, INT32, IAsyncOperationOfInterface**) = 0;
  // `kind` is the platform's WifiReconnection passed on as a number without translation, so that
  // type's values must equal the runtime's reconnection kinds.
  virtual HRESULT STDMETHODCALLTYPE ConnectWithPasswordCredentialAsync(IWiFiAvailableNetwork* network, INT32 kind,
                                                                       IPasswordCredential* credential,
                                                                       IAsyncOperationOfInterface** operation) = 0;
  TW_SLOT(ConnectWithPasswordCredentialAndSsidAsync);
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
};

// Implemented by the class's activation factory, not by an adapter object.
struct IWiFiAdapterStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE FindAllAdaptersAsync(IAsyncOperationOfInterface** operation) = 0;
};

}  // namespace tellwick::winrt
