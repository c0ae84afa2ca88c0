/*
 * Feeds characters to a translation and collects what it produces. Input is read through a view,
 * over either the caller's text or a copy held by the stream. Output gathers in one buffer, which
 * is itself the result for a string and is emptied in blocks for a file. Opening an output stream
 * first releases what it held before, and close must come before the result is taken, since it
 * adds the NUL or writes the last block.
 */
#include "streams.h"

#include "cell_map.h"

#include <algorithm>

namespace pinx {

// Only a view is kept, so the caller's text must stay alive and unchanged until the stream is
// closed or opened again.
void InputStream::openBorrowed(std::u16string_view text)
{
    owned_.clear();
    text_ = text;
    pos_ = 0;
    open_ = true;
}

void InputStream::openOwned(std::u16string text)
{
    // The view must be taken after the move, because it points into owned_.
    owned_ = std::move(text);
    text_ = owned_;
    pos_ = 0;
    open_ = true;
}

void InputStream::close()
{
    owned_.clear();
    owned_.shrink_to_fit();
    text_ = {};
    pos_ = 0;
    open_ = false;
}

char16_t InputStream::read(bool stop, int32_t& index)
{
    while (!stop && pos_ < text_.size()) {
        char16_t c = text_[pos_];
        // The index counts skipped CRs too: "a", CR, LF, "b" is read with indexes 0, 2 and 3.
        index = int32_t(pos_++);
        if (c != u'\r')
            return c;
    }
    index = int32_t(pos_);
    return kEndOfInput;
}

char NarrowOutputChar(char16_t c)
{
    return char(uint8_t(BrailleCellToAscii(c) & 0xFF));
}

void OutputStream::openString(bool wide, size_t mapLength, bool withMap)
{
    release();
    // Room for the usual growth of short strings, so that translating a line
    // does not allocate a whole file block.
    buffer_.reserve(std::min(kOutputBlockChars, mapLength * 2 + 16));
    withMap_ = withMap;
    // The value -1 marks an input position that has no output yet; mapRun relies on it.
    if (withMap)
        map_.assign(mapLength, -1);
    wide_ = wide;
    open_ = true;
}

void OutputStream::openFile(std::unique_ptr<OutputFile> file, bool wide)
{
    release();
    buffer_.reserve(kOutputBlockChars);
    file_ = std::move(file);
    wide_ = wide;
    open_ = true;
    // The byte order mark goes through the buffer like any character, and flush writes its low
    // byte first, as FF FE.
    if (wide)
        put(0xFEFF);
}

// Needs file_ to be set; put and close both test that first. Clearing the buffer makes length()
// start again from 0, which does no harm to position maps because file output has none.
bool OutputStream::flush()
{
    if (buffer_.empty())
        return true;
    bool ok;
    if (wide_) {
        std::vector<uint8_t> bytes(buffer_.size() * 2);
        for (size_t k = 0; k < buffer_.size(); ++k) {
            bytes[2 * k] = uint8_t(buffer_[k] & 0xFF);
            bytes[2 * k + 1] = uint8_t(buffer_[k] >> 8);
        }
        ok = file_->write(bytes.data(), bytes.size());
    } else {
        std::string bytes(buffer_.size(), '\0');
        std::transform(buffer_.begin(), buffer_.end(), bytes.begin(), NarrowOutputChar);
        ok = file_->write(bytes.data(), bytes.size());
    }
    // A block that could not be written is dropped, never kept growing:
    // the call reports the failure instead.
    buffer_.clear();
    failed_ = failed_ || !ok;
    return ok;
}

Result OutputStream::close()
{
    if (!open_)
        return Result::Done;
    open_ = false;
    if (file_) {
        flush();
        if (!file_->close())
            failed_ = true;
        file_.reset();
        buffer_.clear();
        buffer_.shrink_to_fit();
        return failed_ ? Result::Output : Result::Done;
    }
    buffer_.push_back(0);
    return Result::Done;
}

void OutputStream::mapRun(int32_t from, int32_t to)
{
    if (!withMap_)
        return;
    // Clamping keeps the loop inside the map: with 5 entries, the run 3 to 9 touches only 3 and 4.
    // An entry already set keeps its first value.
    from = std::max(from, 0);
    to = std::min(to, int32_t(map_.size()));
    const int32_t at = length();
    for (int32_t k = from; k < to; ++k)
        if (map_[k] == -1)
            map_[k] = at;
}

std::string OutputStream::narrowResult() const
{
    std::string bytes(buffer_.size(), '\0');
    std::transform(buffer_.begin(), buffer_.end(), bytes.begin(), NarrowOutputChar);
    return bytes;
}

// Pending file text is dropped here, not written; only close writes it.
void OutputStream::release()
{
    buffer_.clear();
    buffer_.shrink_to_fit();
    file_.reset();
    map_.clear();
    withMap_ = false;
    failed_ = false;
    open_ = false;
}

} // namespace pinx
