// The input and output streams every translation runs through: a UTF-16
// input with a read position, and an output buffer that either grows into
// the string result or is written to a file in blocks.
#pragma once
#include "result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pinx {

constexpr char16_t kEndOfInput = 0xFFFE;
constexpr size_t kOutputBlockChars = 32000;

class InputStream {
public:
    void openBorrowed(std::u16string_view text);
    void openOwned(std::u16string text);
    void close();
    bool isOpen() const { return open_; }
    // The next character with CR skipped; kEndOfInput at the end or when
    // `stop` is set. `index` receives the character's input index.
    char16_t read(bool stop, int32_t& index);
    size_t position() const { return pos_; }
    size_t length() const { return text_.size(); }

private:
    std::u16string owned_;
    std::u16string_view text_;
    size_t pos_ = 0;
    bool open_ = false;
};

// A file the platform layer opened for writing.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // True only when every byte was written.
    virtual bool write(const void* bytes, size_t n) = 0;
    // Flushes and closes; false when that failed.
    virtual bool close() = 0;
};

class OutputStream {
public:
    void openString(bool wide, size_t mapLength, bool withMap);
    void openFile(std::unique_ptr<OutputFile> file, bool wide);
    // File: writes what is pending and closes; string: appends the NUL.
    // Result::Output when a file write failed at any point.
    Result close();
    bool isOpen() const { return open_; }
    bool failed() const { return failed_; }

    void put(char16_t c)
    {
        buffer_.push_back(c);
        if (file_ && buffer_.size() >= kOutputBlockChars)
            flush();
    }
    // Index in the result of the next character written.
    int32_t length() const { return int32_t(buffer_.size()); }
    // Marks input positions [from, to) as starting at the current output
    // length where still unmapped; positions outside the map are ignored.
    void mapRun(int32_t from, int32_t to);
    void mapOne(int32_t source) { mapRun(source, source + 1); }

    // The string result (NUL included after close).
    const std::u16string& wideResult() const { return buffer_; }
    std::string narrowResult() const;
    const std::vector<int32_t>& positionMap() const { return map_; }
    bool hasMap() const { return withMap_; }
    void release();

private:
    bool flush();

    std::u16string buffer_;
    std::unique_ptr<OutputFile> file_;
    std::vector<int32_t> map_;
    bool withMap_ = false;
    bool wide_ = false;
    bool open_ = false;
    bool failed_ = false;
};

// One output character as a byte of narrow output: cells become Braille
// ASCII, anything else keeps its low 8 bits.
char NarrowOutputChar(char16_t c);

} // namespace pinx
