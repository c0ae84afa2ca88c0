// A Host for running the engine core natively in tests: plain files, Latin-1
// as the "ANSI" code page, a settable clock and fault injection for writes.
#pragma once
#include "host.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace pinx::test {

// Gives the engine core a host made of standard C++ parts, so that tests can run it on ordinary
// files and control its clock and write errors. Paths reach the host as UTF-16 and go through Utf8
// before a file is opened, with surrogate pairs joined into one four-byte sequence; Widen converts
// the other way. The settings on NativeHost also act on files that are already open, because each
// File keeps a pointer to its host and reads the write limit on every call.
inline std::string Utf8(std::u16string_view s)
{
    std::string out;
    for (size_t k = 0; k < s.size(); ++k) {
        uint32_t c = s[k];
        if (c >= 0xD800 && c < 0xDC00 && k + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++k] - 0xDC00);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline std::u16string Widen(std::string_view s)
{
    std::u16string out;
    for (size_t k = 0; k < s.size();) {
        unsigned char b = s[k];
        uint32_t c;
        int extra;
        // The lead byte tells how many bytes follow. For E2 80 94, c starts as 2 with two to come,
        // then becomes 0x80 and finally 0x2014.
        if (b < 0x80) { c = b; extra = 0; }
        else if ((b >> 5) == 6) { c = b & 0x1F; extra = 1; }
        else if ((b >> 4) == 14) { c = b & 0x0F; extra = 2; }
        else { c = b & 0x07; extra = 3; }
        ++k;
        for (int e = 0; e < extra && k < s.size(); ++e, ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
        if (c >= 0x10000) {
            // Splits the code point into a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D
            // and DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

class NativeHost : public Host {
public:
    bool readFile(std::u16string_view path, std::vector<uint8_t>& bytes) override
    {
        std::ifstream f(Utf8(path), std::ios::binary);
        if (!f)
            return false;
        bytes.assign(std::istreambuf_iterator<char>(f), {});
        // An empty file counts as a failure, just like one that cannot be opened.
        return !bytes.empty();
    }

    std::unique_ptr<OutputFile> createFile(std::u16string_view path) override
    {
        FILE* f = std::fopen(Utf8(path).c_str(), "wb");
        if (!f)
            return nullptr;
        // The file holds a plain pointer to this host, so the host must outlive it.
        return std::make_unique<File>(f, this);
    }

    std::u16string ansiToWide(std::string_view text) override
    {
        std::u16string out;
        // The unsigned type matters: byte 0xE9 has to become U+00E9, and a signed char would
        // extend to 0xFFE9.
        for (unsigned char c : text)
            out.push_back(c);
        return out;
    }

    uint32_t currentThreadId() override
    {
        static std::atomic<uint32_t> next{1};
        // Set on a thread's first call and kept for its lifetime. The counter is shared by all
        // hosts, so a new thread does not take over the number of one that has ended, as can
        // happen with system thread ids.
        thread_local uint32_t id = next++;
        return id;
    }

    // A reading includes its own step: with a step of 150 the first calls give 150, 300 and 450.
    uint32_t ticks() override { return tickStep ? (now += tickStep) : now.load(); }

    std::atomic<uint32_t> now{0};
    uint32_t tickStep = 0;          // added on every reading when set
    // Counted for each file separately, not across the host.
    size_t failWritesAfter = SIZE_MAX;  // bytes a file may take before writes fail

private:
    class File : public OutputFile {
    public:
        File(FILE* f, NativeHost* host) : f_(f), host_(host) {}
        ~File() override { if (f_) std::fclose(f_); }
        bool write(const void* bytes, size_t n) override
        {
            // A write that would pass the limit is refused whole and not counted. With a limit of
            // 40000 and 39000 bytes written, 2000 more fail, but 1000 would still fit.
            if (written_ + n > host_->failWritesAfter)
                return false;
            written_ += n;
            return std::fwrite(bytes, 1, n, f_) == n;
        }
        bool close() override
        {
            // fclose writes out what is still buffered, so a write error may show only here.
            // Clearing f_ afterwards keeps the destructor from closing the file a second time.
            bool ok = std::fclose(f_) == 0;
            f_ = nullptr;
            return ok;
        }

    private:
        FILE* f_;
        NativeHost* host_;
        size_t written_ = 0;
    };
};

} // namespace pinx::test
