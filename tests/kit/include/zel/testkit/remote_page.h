// A page of memory in the process that owns a window, for the messages of
// controls (list views, rich edits) whose records the control reads and
// writes in place: their pointers are not carried across processes.
#pragma once
#include <windows.h>

#include <cstddef>

namespace zel::testkit {

class RemotePage {
public:
    static constexpr size_t SIZE = 8192;
    explicit RemotePage(HWND window);
    ~RemotePage();
    RemotePage(const RemotePage&) = delete;
    RemotePage& operator=(const RemotePage&) = delete;

    bool ok() const { return remote_ != nullptr; }
    // The address `offset` bytes into the page, as the other process sees it.
    void* at(size_t offset) const { return static_cast<char*>(remote_) + offset; }
    bool read(size_t offset, void* data, size_t size) const;
    // Copies `record` to the page's start, sends `message` to `window` with
    // the page as its lParam, and copies the record back into `back` if given.
    LRESULT send(HWND window, UINT message, WPARAM wParam, const void* record, size_t size, void* back = nullptr) const;

private:
    HANDLE process_ = nullptr;
    void* remote_ = nullptr;
};

} // namespace zel::testkit
