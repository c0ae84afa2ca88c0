/*
 * Writes the base name of a finished report into the registry and reads two numbers back from the
 * same key. noteReport works through the RegistryAccess it is given, so a caller can substitute
 * its own, whereas readCookie calls the Windows functions directly. Both treat failure as harmless
 * to the caller and report nothing.
 */
#include "registry_note.h"

#include "report_text.h"

namespace zel::fallrec {

namespace {

class SystemRegistry : public RegistryAccess {
public:
    LONG openForWrite(HKEY root, const wchar_t* subKey, bool create, HKEY* key) override
    {
        if (create)
            return RegCreateKeyExW(root, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key, nullptr);
        return RegOpenKeyExW(root, subKey, 0, KEY_SET_VALUE, key);
    }
    LONG setString(HKEY key, const wchar_t* name, const std::wstring& value) override
    {
        // The size is in bytes and includes the terminator, as REG_SZ requires: "abc" is stored as
        // (3 + 1) * 2 = 8 bytes.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              DWORD((value.size() + 1) * sizeof(wchar_t)));
    }
    void close(HKEY key) override { RegCloseKey(key); }
};

} // namespace

RegistryAccess& systemRegistry()
{
    static SystemRegistry registry;
    return registry;
}

void noteReport(RegistryAccess& registry, const std::wstring& productName, const std::wstring& baseName)
{
    std::wstring name = crashLogValueName(productName);
    std::wstring value = baseName.substr(0, 256);
    HKEY key = nullptr;
    LONG rc = registry.openForWrite(HKEY_LOCAL_MACHINE, REPORT_KEY, false, &key);
    // The user's key may not exist yet, so this second attempt creates it, while the machine key
    // is only ever opened.
    if (rc == ERROR_ACCESS_DENIED)
        rc = registry.openForWrite(HKEY_CURRENT_USER, REPORT_KEY, true, &key);
    if (rc != ERROR_SUCCESS)
        return;
    registry.setString(key, name.c_str(), value);
    registry.close(key);
}

void readCookie(const std::wstring& shortName, int& cookie, int& debug)
{
    cookie = debug = 0;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REPORT_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    auto read = [&](const std::wstring& name, int& out) {
        DWORD value = 0, size = sizeof value, type = 0;
        // The type check keeps a short value of another type from being taken as a number; on a
        // mismatch the output keeps its 0.
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            out = int(value);
    };
    read(shortName + L" cookie", cookie);
    read(L"Debug", debug);
    RegCloseKey(key);
}

} // namespace zel::fallrec
