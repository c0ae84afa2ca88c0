// The platform's audio graph as the recorder uses it: a device input, an
// MP3 file output and a frame output, and the storage file the output
// writes. Completions and the quantum event run on the backend's threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tellwick::platform {

struct Status;
using EventToken = int64_t;
using Handler = std::function<void()>;

// Settings and formats, with the runtime's numbers.
struct GraphSettings {
  int renderCategory = 0;  // AudioRenderCategory; Speech is 9
};
struct PcmFormat {
  uint32_t sampleRate = 0, channels = 0, bitsPerSample = 0;
};
struct Mp3Profile {
  int quality = 0;  // AudioEncodingQuality of the profile; Low is 3
  uint32_t sampleRate = 0, channels = 0, bitRate = 0;  // its audio properties, replaced
};

class StorageFile {
 public:
  virtual ~StorageFile() = default;
};

class AudioNode {
 public:
  virtual ~AudioNode() = default;
};

class DeviceInputNode : public AudioNode {
 public:
  virtual Status addOutgoingConnection(const std::shared_ptr<AudioNode>& to) = 0;
};

class FileOutputNode : public AudioNode {
 public:
  // `completed` runs when the file is complete (the transcode result is
  // not reported).
  virtual Status finalizeAsync(std::function<void(Status)> completed) = 0;
};

// A frame's buffer, locked for reading while this object lives.
class FrameBuffer {
 public:
  virtual ~FrameBuffer() = default;
  virtual Status bytes(const uint8_t** data, uint32_t* length) = 0;
};

class FrameOutputNode : public AudioNode {
 public:
  // The current frame's buffer, locked for reading; null when there is no
  // frame.
  virtual Status lockCurrentFrame(std::shared_ptr<FrameBuffer>* out) = 0;
};

// Creation results: the platform's status (0 success) and the object.
template <typename T>
using Created = std::function<void(Status, int status, std::shared_ptr<T>)>;

class AudioGraph {
 public:
  virtual ~AudioGraph() = default;
  virtual Status createDeviceInputNodeAsync(int category, const PcmFormat& format,
                                            Created<DeviceInputNode> completed) = 0;
  virtual Status createFileOutputNodeAsync(const std::shared_ptr<StorageFile>& file, const Mp3Profile& profile,
                                           Created<FileOutputNode> completed) = 0;
  virtual Status createFrameOutputNode(std::shared_ptr<FrameOutputNode>* out) = 0;
  virtual Status start() = 0;
  virtual Status stop() = 0;
  virtual Status resetAllNodes() = 0;
  virtual Status addQuantumProcessed(Handler handler, EventToken* token) = 0;
  virtual Status close() = 0;
};

}  // namespace tellwick::platform
