// Our own declarations of the runtime interfaces behind text to speech and
// the playback of its streams, in the runtime's vtable order. Slots this
// component never calls keep their place with a generic signature.
#pragma once

#include "platform/winrt/declarations.h"

namespace tellwick::winrt {

// Lets the synthesis and playback code call runtime objects directly through their vtables. A call
// finds its method by position, not by name, so adding, removing or reordering a line before a
// called method sends the call to the wrong function. The chain runs from the synthesizer and its
// options, through the stream and its buffers, to the media tracks and cues. Interface ids are
// kept apart from these structs, so a pointer must come from a query with the matching id or from
// a method that returns that interface.
struct IVoiceInformation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(HSTRING* value) = 0;
  TW_SLOT(get_Description);
  TW_SLOT(get_Gender);
};

// The voices come as a generic view whose elements are IInspectable, so each must be queried for
// IVoiceInformation; the default voice is already typed.
struct IInstalledVoicesStatic : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_AllVoices(IVectorViewOfInterface** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultVoice(IVoiceInformation** value) = 0;
};

// The SSML method is not used by the synthesizer wrapper, but it has to stay so that put_Voice
// remains the third method.
struct ISpeechSynthesizer : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE SynthesizeTextToStreamAsync(HSTRING text, IAsyncOperationOfInterface** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE SynthesizeSsmlToStreamAsync(HSTRING, IAsyncOperationOfInterface**) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Voice(IVoiceInformation* value) = 0;
  TW_SLOT(get_Voice);
};

// Each property takes a getter slot and then a setter slot, so a setter can't be declared without
// its getter in front.
struct ISpeechSynthesizerOptions : IInspectable {
  TW_SLOT(get_IncludeWordBoundaryMetadata);
  virtual HRESULT STDMETHODCALLTYPE put_IncludeWordBoundaryMetadata(boolean value) = 0;
  TW_SLOT(get_IncludeSentenceBoundaryMetadata);
  virtual HRESULT STDMETHODCALLTYPE put_IncludeSentenceBoundaryMetadata(boolean value) = 0;
};

struct ISpeechSynthesizer2 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Options(ISpeechSynthesizerOptions** value) = 0;
};

// A separate interface on the options object, not an extension of ISpeechSynthesizerOptions, so it
// is reached by a query and its slots count from the start again.
struct ISpeechSynthesizerOptions2 : IInspectable {
  TW_SLOT(get_AudioVolume);
  virtual HRESULT STDMETHODCALLTYPE put_AudioVolume(double value) = 0;
  TW_SLOT(get_SpeakingRate);
  virtual HRESULT STDMETHODCALLTYPE put_SpeakingRate(double value) = 0;
  TW_SLOT(get_AudioPitch);
  virtual HRESULT STDMETHODCALLTYPE put_AudioPitch(double value) = 0;
};

struct IContentTypeProvider : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_ContentType(HSTRING* value) = 0;
};

// IInspectable fills slots 0 to 5, so get_Size is slot 6 and get_Position, the fifth method here,
// is slot 10. The two stream slots between them hold that distance.
struct IRandomAccessStream : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT64* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Size(UINT64 value) = 0;
  TW_SLOT(GetInputStreamAt_);  // (UINT64, IInputStream**): never called
  TW_SLOT(GetOutputStreamAt_);
  virtual HRESULT STDMETHODCALLTYPE get_Position(UINT64* value) = 0;
};

struct IBuffer : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) = 0;
};

struct IBufferFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Create(UINT32 capacity, IBuffer** value) = 0;
};

// Stands for the generic operation with its result fixed to IBuffer. A read with another result
// type would need its own GetResults signature and handler id.
struct IAsyncOperationWithProgressOf : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Progress(IUnknown* handler) = 0;
  TW_SLOT(get_Progress);
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  TW_SLOT(get_Completed);
  virtual HRESULT STDMETHODCALLTYPE GetResults(IBuffer** result) = 0;
};

struct IInputStream : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE ReadAsync(IBuffer* buffer, UINT32 count, int options,
                                              IAsyncOperationWithProgressOf** operation) = 0;
};

// ReadBytes is the ninth method, slot 14 after the six of IInspectable, which is why the unused
// encoding and byte order members come first.
struct IDataReader : IInspectable {
  TW_SLOT(get_UnconsumedBufferLength);
  TW_SLOT(get_UnicodeEncoding);
  virtual HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(int) = 0;
  TW_SLOT(get_ByteOrder);
  virtual HRESULT STDMETHODCALLTYPE put_ByteOrder(int) = 0;
  TW_SLOT(get_InputStreamOptions);
  virtual HRESULT STDMETHODCALLTYPE put_InputStreamOptions(int) = 0;
  TW_SLOT(ReadByte);
  virtual HRESULT STDMETHODCALLTYPE ReadBytes(UINT32 length, BYTE* value) = 0;
};

struct IDataReaderStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE FromBuffer(IBuffer* buffer, IDataReader** reader) = 0;
};

// A boxed integer: the pointer itself may be null to mean that there is no value, so check it
// before calling get_Value.
struct IReferenceInt32 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Value(INT32* value) = 0;
};

struct ISpeechCue : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Text(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StartPositionInInput(IReferenceInt32** value) = 0;
  TW_SLOT(put_StartPositionInInput);
  virtual HRESULT STDMETHODCALLTYPE get_EndPositionInInput(IReferenceInt32** value) = 0;
  TW_SLOT(put_EndPositionInInput);
};

// The cue arrives untyped, since a track can carry other kinds of cue; a query for ISpeechCue
// tells whether it is a spoken one.
struct IMediaCueEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Cue(IInspectable** value) = 0;
};

// An event takes two slots in the runtime's layout, an add and a remove. Three events make six, so
// get_TimedMetadataKind is the ninth method.
struct ITimedMetadataTrack : IInspectable {
  TW_EVENT(CueEntered);
  TW_EVENT(CueExited);
  TW_EVENT(TrackFailed);
  TW_SLOT(get_Cues);
  TW_SLOT(get_ActiveCues);
  virtual HRESULT STDMETHODCALLTYPE get_TimedMetadataKind(int* value) = 0;
};

struct IMediaTrack : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) = 0;
};

// Implemented by the same object as the track view, and reached from it by a query.
struct IMediaPlaybackTimedMetadataTrackList : IInspectable {
  TW_EVENT(PresentationModeChanged);
  TW_SLOT(GetPresentationMode_);  // (UINT32, int*): never called
  virtual HRESULT STDMETHODCALLTYPE SetPresentationMode(UINT32 index, int value) = 0;
};

struct IVectorChangedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_CollectionChange(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Index(UINT32* value) = 0;
};

// Three events fill six slots and the three getters after them fill three more, which makes
// get_TimedMetadataTracks the tenth method.
struct IMediaPlaybackItem : IInspectable {
  TW_EVENT(AudioTracksChanged);
  TW_EVENT(VideoTracksChanged);
  TW_EVENT(TimedMetadataTracksChanged);
  TW_SLOT(get_Source);
  TW_SLOT(get_AudioTracks);
  TW_SLOT(get_VideoTracks);
  virtual HRESULT STDMETHODCALLTYPE get_TimedMetadataTracks(IVectorViewOfInterface** value) = 0;
};

struct IMediaPlaybackItemFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Create(IInspectable* source, IMediaPlaybackItem** value) = 0;
};

}  // namespace tellwick::winrt
