/*
 * Owns one block of memory in the process of a given window and uses it to hand that window
 * records by address. A send overwrites the block from its start, so text that a message left
 * behind must be read before the next send.
 */
#include "zel/testkit/remote_page.h"

namespace zel::testkit {

RemotePage::RemotePage(HWND window)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, owner);
    if (process_)
        remote_ = VirtualAllocEx(process_, nullptr, SIZE, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

RemotePage::~RemotePage()
{
    // Freeing needs the process handle, so it comes before the handle is closed.
    if (remote_)
        VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);
    if (process_)
        CloseHandle(process_);
}

bool RemotePage::read(size_t offset, void* data, size_t size) const
{
    SIZE_T done = 0;
    // True just when the whole range lies inside the block and was copied completely.
    return remote_ && offset + size <= SIZE && ReadProcessMemory(process_, at(offset), data, size, &done) &&
           done == size;
}

LRESULT RemotePage::send(HWND window, UINT message, WPARAM wParam, const void* record, size_t size, void* back) const
{
    // Without a block, or with a record too large for it, nothing is sent and the result is 0, the
    // same as a genuine zero answer.
    if (!remote_ || size > SIZE)
        return 0;
    SIZE_T done = 0;
    WriteProcessMemory(process_, remote_, record, size, &done);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, LPARAM(remote_), SMTO_NORMAL, 10000, &result);
    if (back)
        read(0, back, size);
    return LRESULT(result);
}

} // namespace zel::testkit
