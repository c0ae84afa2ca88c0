// The end-to-end tests of the synthesiser and braille exports: this test
// program is the client (it links Zel32.dll as client programs do), talking
// to the real server, which runs the fake drivers in process or in a driver
// host. One server per placement serves every test of a suite.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zel/testkit/fake_install.h"
#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/request.h"
#include "zel/zel32.h"

namespace zel::testkit {

enum class Placement { InProcess, Hosted };

std::string placementName(const ::testing::TestParamInfo<Placement>& info);

// A running server with its fakes; ended when the test program ends.
struct Installation {
    std::vector<FakeDriver> drivers;
    ChildProcess server;
    SharedView share;
    HWND window = nullptr;

    ~Installation();
    const std::wstring& dll(size_t driver) const { return drivers.at(driver).dllPath; }
    ClientShare& clientShare() const { return *share.as<ClientShare>(); }
};

// The installation named `name` with these drivers, started on first use.
Installation& installation(const std::string& name, std::vector<FakeDriver> drivers);

// The request channel of the calling thread's context, opened by name as the
// server made it, for requests the exports never send.
class RawChannel {
public:
    RawChannel();
    ClientChannel* operator->() const { return view_.as<ClientChannel>(); }
    bool ok() const { return view_.data() != nullptr; }
    // Sends the channel's request to a unit window with this thread's record offset.
    LRESULT send(HWND unit, UINT message, int32_t offset) const;
    int32_t offset(const ClientShare& share) const;

private:
    SharedView view_;
};

// "r v1 v2 ...": a result and the values a call gave back, for tables of cases.
std::string outcome(int32_t result, std::initializer_list<long long> values = {});
std::string narrow(const wchar_t* text);

} // namespace zel::testkit
