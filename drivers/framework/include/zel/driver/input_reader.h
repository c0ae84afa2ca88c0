// The reader thread of a connection whose device sends on its own (HID
// reports, a serial line with a reader): it reads from the transport, queues
// each read as one record, and stops on request even while a read waits.
// The driver's thread takes the records; nothing else runs on the reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zel/driver/transport.h"

namespace zel::driver {

class InputReader {
public:
    // Each read asks for readBytes and keeps at most recordBytes of them;
    // one read waits at most readWaitMs before it is given up and retried.
    // A read that returns at once with nothing (a serial port with nothing
    // waiting, a device gone) is tried again after idleMs.
    InputReader(size_t readBytes, size_t recordBytes, uint32_t readWaitMs = 500, uint32_t idleMs = 10);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // Starts reading from transport; nothing happens while a reader runs.
    void Start(std::shared_ptr<Transport> transport);
    // Ends the thread: a waiting read is cancelled and the thread awaited up
    // to waitMs. A thread that has not ended by then is let go; it owns what
    // it uses and ends on its own. The queue is emptied. True when it ended.
    bool Stop(uint32_t waitMs);
    bool Running() const;

    // The oldest record; false when none is queued.
    bool Take(std::vector<uint8_t>& record);
    std::vector<std::vector<uint8_t>> TakeAll();
    size_t Pending() const;
    void Clear();
    // Waits up to waitMs until a record is queued after the last
    // ResetSignal; true when one was.
    bool WaitForData(uint32_t waitMs);
    void ResetSignal();

    // What the thread shares with its reader (defined with the thread).
    struct State;

private:
    std::shared_ptr<State> state_;
    size_t readBytes_, recordBytes_;
    uint32_t readWaitMs_;
    uint32_t idleMs_;
};

} // namespace zel::driver
