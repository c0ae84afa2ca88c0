// The product as `cmake --install` lays it out, copied into a test's own
// folder, plus the files that one test adds (fakes, stand-ins, scripts).
// Every test and benchmark that runs the server builds its folder this way.
#pragma once
#include <string>
#include <vector>

namespace zel::testkit {

// The build's installed copy of the product (the environment's ZEL_PRODUCT,
// set by CTest and by the kit's runners).
std::wstring productFolder();

// The folder of test programs, fakes and stand-ins.
std::wstring testProgramsFolder();

// A file of the test build (a name in the running program's folder or in the
// folder of test programs and fakes, or a full path) and where it goes,
// relative to the install folder.
struct TestFile {
    std::wstring from;
    std::wstring to;
};

struct InstallParts {
    // Driver folders of the product to include ("tavrin"); other folders
    // below the root (those without a description file) always come along.
    std::vector<std::wstring> drivers;
    std::vector<TestFile> extras;
};

// Copies the product's root files, its other folders, the chosen drivers and
// the extras into `folder` (a full path, or a name below C:\zeltest).
// Returns the folder, or an empty string when anything failed to copy.
std::wstring installProduct(const std::wstring& folder, const InstallParts& parts = {});

} // namespace zel::testkit
