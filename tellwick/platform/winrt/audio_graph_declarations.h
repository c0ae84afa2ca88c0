// Our own declarations of the runtime interfaces behind the recorder's audio
// graph, in the runtime's vtable order. Slots this component never calls
// keep their place with a generic signature.
#pragma once

#include "platform/winrt/synthesis_declarations.h"

namespace tellwick::winrt {

// IUnknown fills slots 0 to 2 and IInspectable 3 to 5, so get_OutgoingConnections sits in slot 6
// and AddOutgoingConnection in slot 7. Dropping the uncalled line would send the call to the
// getter.
struct IAudioInputNode : IInspectable {
  TW_SLOT(get_OutgoingConnections);
  // The runtime takes an IAudioNode here. The looser static type accepts any interface, so the
  // caller has to query the destination for IAudioNode first.
  virtual HRESULT STDMETHODCALLTYPE AddOutgoingConnection(IInspectable* destination) = 0;
};

struct IAudioFileOutputNode : IInspectable {
  TW_SLOT(get_File);
  TW_SLOT(get_FileEncodingProfile);
  // The operation's result is a TranscodeFailureReason, a four-byte enum, so
  // IAsyncOperationOfInterface fits only by slot layout: what GetResults writes is a number, not a
  // pointer to release.
  virtual HRESULT STDMETHODCALLTYPE FinalizeAsync(IAsyncOperationOfInterface** operation) = 0;
};

struct IAudioBuffer : IInspectable {
  TW_SLOT(get_Capacity);
  // Bytes in use, which can be fewer than the capacity GetBuffer reports; a reader stops at this
  // length.
  virtual HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) = 0;
};

struct IMemoryBuffer : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateReference(IInspectable** reference) = 0;
};

// Not a runtime interface: plain COM on a memory buffer reference.
struct IMemoryBufferByteAccess : IUnknown {
  // The byte pointer is borrowed from the memory buffer reference: it is not freed by the caller
  // and must not be used once that reference is closed or released.
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** value, UINT32* capacity) = 0;
};

struct IAudioFrame : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LockBuffer(int mode, IAudioBuffer** buffer) = 0;
};

struct IAudioFrameOutputNode : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetFrame(IAudioFrame** frame) = 0;
};

// Slots run on from 6 in this exact order, which puts Start in slot 19 and Stop in slot 20.
// Overloads get names of their own because the binary interface knows only positions.
struct IAudioGraph : IInspectable {
  TW_SLOT(CreateFrameInputNode);
  virtual HRESULT STDMETHODCALLTYPE CreateFrameInputNodeWithFormat(void*, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDeviceInputNodeAsync(int, void**) = 0;
  // S_OK means only that the operation started. The node arrives later inside an ICreationResult,
  // which carries a status of its own.
  virtual HRESULT STDMETHODCALLTYPE CreateDeviceInputNodeWithFormatAsync(int category, IInspectable* format,
                                                                         IAsyncOperationOfInterface** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDeviceInputNodeWithFormatOnDeviceAsync(int, void*, void*, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFrameOutputNode(IAudioFrameOutputNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFrameOutputNodeWithFormat(void*, void**) = 0;
  TW_SLOT(CreateDeviceOutputNodeAsync);
  virtual HRESULT STDMETHODCALLTYPE CreateFileInputNodeAsync(void*, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFileOutputNodeAsync(void*, void**) = 0;
  // The runtime reads these two pointers as IStorageFile and IMediaEncodingProfile, so exactly
  // those interfaces have to be passed.
  virtual HRESULT STDMETHODCALLTYPE CreateFileOutputNodeWithFileProfileAsync(IInspectable* file, IInspectable* profile,
                                                                            IAsyncOperationOfInterface** operation) = 0;
  TW_SLOT(CreateSubmixNode);
  virtual HRESULT STDMETHODCALLTYPE CreateSubmixNodeWithFormat(void*, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetAllNodes() = 0;
  // Each event takes two slots, add then remove: 22 and 23 here, 24 and 25 for QuantumProcessed.
  TW_EVENT(QuantumStarted);
  TW_EVENT(QuantumProcessed);
};

// CreateAudioGraphResult, CreateAudioDeviceInputNodeResult and
// CreateAudioFileOutputNodeResult share one shape: a status and the object.
struct ICreationResult : IInspectable {
  // Zero is success in all three status enums. An operation can complete without error and still
  // report a nonzero status, so this is read before the object is used.
  virtual HRESULT STDMETHODCALLTYPE get_Status(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Object(IInspectable** value) = 0;
};

struct IAudioGraphSettingsFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Create(int renderCategory, IInspectable** settings) = 0;
};

struct IAudioGraphStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateAsync(IInspectable* settings, IAsyncOperationOfInterface** operation) = 0;
};

struct IStorageFileStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetFileFromPathAsync(HSTRING path, IAsyncOperationOfInterface** operation) = 0;
};

struct IMediaEncodingProfile : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Audio(IInspectable* value) = 0;
};

struct IMediaEncodingProfileStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateM4a(int, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateMp3(int quality, IInspectable** profile) = 0;
};

struct IAudioEncodingPropertiesStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateAac(UINT32, UINT32, UINT32, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateAacAdts(UINT32, UINT32, UINT32, void**) = 0;
  // bitRate is in bits per second, so 128 kbit/s is passed as 128000.
  virtual HRESULT STDMETHODCALLTYPE CreateMp3(UINT32 sampleRate, UINT32 channels, UINT32 bitRate,
                                              IInspectable** properties) = 0;
  // The data rate follows from the arguments: 16000 samples, 1 channel and 16 bits give 16000 * 1
  // * 16 / 8 = 32000 bytes per second.
  virtual HRESULT STDMETHODCALLTYPE CreatePcm(UINT32 sampleRate, UINT32 channels, UINT32 bitsPerSample,
                                              IInspectable** properties) = 0;
};

}  // namespace tellwick::winrt
