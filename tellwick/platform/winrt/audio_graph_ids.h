// Identifiers of the runtime interfaces behind the recorder's audio graph.
// Platform-free; the parameterized ones carry the signature they are
// derived from (the tests derive them again).
#pragma once

#include "platform/winrt/interface_ids.h"

namespace tellwick::winrt_ids {

// The plain identifiers are fixed by the platform and have to match digit for digit. A wrong one
// still compiles and shows up only at run time, typically as E_NOINTERFACE from QueryInterface.
inline constexpr Id IAudioGraphSettingsFactory = {0xa5d91cc6, 0xc2eb, 0x4a61, {0xa2, 0x14, 0x1d, 0x66, 0xd7, 0x5f, 0x83, 0xda}};
inline constexpr Id IAudioGraphStatics = {0x76ec3132, 0xe159, 0x4ab7, {0xa8, 0x2a, 0x17, 0xbe, 0xb4, 0xb3, 0x1e, 0x94}};
// The same identifier stands as text in the two CreateAudioGraphResult signatures below, because a
// runtime class is described by its name and its default interface. The two spellings have to
// agree.
inline constexpr Id ICreateAudioGraphResult = {0x5453ef7e, 0x7bde, 0x4b76, {0xbb, 0x5d, 0x48, 0xf7, 0x9c, 0xfc, 0x8c, 0x0b}};
inline constexpr Id ICreateAudioDeviceInputNodeResult = {0x16eec7a8, 0x1ca7, 0x40ef, {0x91, 0xa4, 0xd3, 0x46, 0xe0, 0xaa, 0x1b, 0xba}};
inline constexpr Id ICreateAudioFileOutputNodeResult = {0x47d6ba7b, 0xe909, 0x453f, {0x86, 0x6e, 0x55, 0x40, 0xcd, 0xa7, 0x34, 0xff}};
// Repeated as text in the TypedEventHandler_AudioGraph_Object signature, where it stands for the
// AudioGraph class.
inline constexpr Id IAudioGraph = {0x1ad46eed, 0xe48c, 0x4e14, {0x96, 0x60, 0x2c, 0x4f, 0x83, 0xe9, 0xcd, 0xd8}};
inline constexpr Id IAudioInputNode = {0xd148005c, 0x8428, 0x4784, {0xb7, 0xfd, 0xa9, 0x9d, 0x46, 0x8c, 0x5d, 0x20}};
// The interface AddOutgoingConnection expects of its destination, whichever kind of output node
// that is.
inline constexpr Id IAudioNode = {0x15389d7f, 0xdbd8, 0x4819, {0xbf, 0x03, 0x66, 0x8e, 0x93, 0x57, 0xcd, 0x6d}};
inline constexpr Id IAudioFileOutputNode = {0x50e01980, 0x5166, 0x4093, {0x80, 0xf8, 0xad, 0xa0, 0x00, 0x89, 0xe9, 0xcf}};
inline constexpr Id IAudioFrameOutputNode = {0xb847371b, 0x3299, 0x45f5, {0x88, 0xb3, 0xc9, 0xd1, 0x2a, 0x3f, 0x1c, 0xc8}};
inline constexpr Id IMemoryBuffer = {0xfbc4dd2a, 0x245b, 0x11e4, {0xaf, 0x98, 0x68, 0x94, 0x23, 0x26, 0x0c, 0xf8}};
// Asked of the reference that IMemoryBuffer::CreateReference returns, not of the buffer itself.
inline constexpr Id IMemoryBufferByteAccess = {0x5b0d3235, 0x4dba, 0x4d44, {0x86, 0x5e, 0x8f, 0x1d, 0x0e, 0x4f, 0xd0, 0x4d}};
inline constexpr Id IAudioBuffer = {0x35175827, 0x724b, 0x4c6a, {0xb1, 0x30, 0xf6, 0x53, 0x7f, 0x9a, 0xe0, 0xd0}};
// Belongs to the activation factory. The StorageFile signatures below carry a different
// identifier, that of the file object's default interface.
inline constexpr Id IStorageFileStatics = {0x5984c710, 0xdaf2, 0x43c8, {0x8b, 0xb4, 0xa4, 0xd3, 0xea, 0xcf, 0xd0, 0x3f}};
inline constexpr Id IMediaEncodingProfileStatics = {0x197f352c, 0x2ede, 0x4a45, {0xa8, 0x96, 0x81, 0x7a, 0x48, 0x54, 0xf8, 0xfe}};
inline constexpr Id IMediaEncodingProfile = {0xe7dbf5a8, 0x1db9, 0x4783, {0x87, 0x6b, 0x3d, 0xfe, 0x12, 0xac, 0xfd, 0xb3}};
inline constexpr Id IAudioEncodingPropertiesStatics = {0x0cad332c, 0xebe9, 0x4527, {0xb3, 0x6d, 0xe4, 0x2a, 0x13, 0xcf, 0x38, 0xdb}};

// A parameterized interface has no assigned identifier. The signature, made of the generic's
// identifier and its type arguments, is hashed with a fixed namespace into a version 5 UUID, which
// is why the third group, 0x5bfb, starts with 5. Any change to the text, even one character, gives
// another identifier.
inline constexpr Derived IAsyncOperation_CreateAudioGraphResult = {
    "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Media.Audio.CreateAudioGraphResult;{5453ef7e-7bde-4b76-bb5d-48f79cfc8c0b}))",
    {0x3e13b431, 0x65ce, 0x5bfb, {0xb0, 0xaa, 0xfa, 0xc8, 0xdf, 0x95, 0x8b, 0x95}}};
// Same type argument as the operation above but the generic identifier of the completion handler.
// This is the kind of identifier whenCompleted takes, and the handler must answer to it in
// QueryInterface.
inline constexpr Derived AsyncOperationCompletedHandler_CreateAudioGraphResult = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Media.Audio.CreateAudioGraphResult;{5453ef7e-7bde-4b76-bb5d-48f79cfc8c0b}))",
    {0x4e660bda, 0xd438, 0x5741, {0x8b, 0x66, 0x85, 0xfe, 0x72, 0x57, 0x4a, 0xab}}};
// The three creation results share one vtable shape in ICreationResult, yet each type argument
// yields its own operation and handler identifiers, so one pair cannot stand in for another.
inline constexpr Derived IAsyncOperation_CreateAudioDeviceInputNodeResult = {
    "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Media.Audio.CreateAudioDeviceInputNodeResult;{16eec7a8-1ca7-40ef-91a4-d346e0aa1bba}))",
    {0x71ab4481, 0xec4a, 0x5ee9, {0xa3, 0x42, 0x3a, 0x31, 0x74, 0x78, 0x29, 0xb8}}};
inline constexpr Derived AsyncOperationCompletedHandler_CreateAudioDeviceInputNodeResult = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Media.Audio.CreateAudioDeviceInputNodeResult;{16eec7a8-1ca7-40ef-91a4-d346e0aa1bba}))",
    {0x6cc56450, 0xe4e8, 0x59c9, {0x83, 0xd8, 0x63, 0xe4, 0x6e, 0xac, 0xb2, 0x0b}}};
inline constexpr Derived IAsyncOperation_CreateAudioFileOutputNodeResult = {
    "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Media.Audio.CreateAudioFileOutputNodeResult;{47d6ba7b-e909-453f-866e-5540cda734ff}))",
    {0x1164517d, 0xe953, 0x5415, {0xa5, 0xb3, 0x42, 0x49, 0xa9, 0x69, 0xbe, 0x7b}}};
inline constexpr Derived AsyncOperationCompletedHandler_CreateAudioFileOutputNodeResult = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Media.Audio.CreateAudioFileOutputNodeResult;{47d6ba7b-e909-453f-866e-5540cda734ff}))",
    {0xa7a95713, 0xa08f, 0x5fdf, {0x89, 0xc6, 0x96, 0x27, 0xbc, 0xf5, 0xd8, 0x0a}}};
// The identifier inside rc(...) is the default interface of StorageFile and has no constant of its
// own in this list.
inline constexpr Derived IAsyncOperation_StorageFile = {
    "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Storage.StorageFile;{fa3f6186-4214-428c-a64c-14c9ac7315ea}))",
    {0x5e52f8ce, 0xaced, 0x5a42, {0x95, 0xb4, 0xf6, 0x74, 0xdd, 0x84, 0x88, 0x5e}}};
inline constexpr Derived AsyncOperationCompletedHandler_StorageFile = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Storage.StorageFile;{fa3f6186-4214-428c-a64c-14c9ac7315ea}))",
    {0xe521c894, 0x2c26, 0x5946, {0x9e, 0x61, 0x2b, 0x5e, 0x18, 0x8d, 0x01, 0xed}}};
// An enum argument is written as its name and underlying type, i4 for a signed 32-bit integer,
// with no interface identifier, since an enum has none.
inline constexpr Derived IAsyncOperation_TranscodeFailureReason = {
    "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};enum(Windows.Media.Transcoding.TranscodeFailureReason;i4))",
    {0x02132510, 0x3899, 0x5257, {0xbe, 0xd9, 0xa4, 0x3e, 0x51, 0x49, 0xd2, 0x8c}}};
inline constexpr Derived AsyncOperationCompletedHandler_TranscodeFailureReason = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};enum(Windows.Media.Transcoding.TranscodeFailureReason;i4))",
    {0xc42ae2bf, 0xe194, 0x5179, {0xb8, 0xad, 0x03, 0xb5, 0x1c, 0x04, 0xe1, 0xda}}};
// Two type arguments, in the order of Invoke's parameters: the AudioGraph as sender, then Object,
// which signatures spell cinterface(IInspectable).
inline constexpr Derived TypedEventHandler_AudioGraph_Object = {
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Media.Audio.AudioGraph;{1ad46eed-e48c-4e14-9660-2c4f83e9cdd8});cinterface(IInspectable))",
    {0xe1407134, 0x09e7, 0x53de, {0xb5, 0x4c, 0x8a, 0x06, 0x59, 0x39, 0x7b, 0x88}}};

// Holds the addresses of all eleven Derived constants above: five operation and handler pairs and
// one event handler. Nothing adds an entry by itself, so a new constant has to be listed here by
// hand or code walking the array will miss it. The plain identifiers stay out because they have no
// signature to derive from.
inline constexpr const Derived* kRecordDerived[] = {
    &IAsyncOperation_CreateAudioGraphResult, &AsyncOperationCompletedHandler_CreateAudioGraphResult,
    &IAsyncOperation_CreateAudioDeviceInputNodeResult,
    &AsyncOperationCompletedHandler_CreateAudioDeviceInputNodeResult,
    &IAsyncOperation_CreateAudioFileOutputNodeResult,
    &AsyncOperationCompletedHandler_CreateAudioFileOutputNodeResult, &IAsyncOperation_StorageFile,
    &AsyncOperationCompletedHandler_StorageFile, &IAsyncOperation_TranscodeFailureReason,
    &AsyncOperationCompletedHandler_TranscodeFailureReason, &TypedEventHandler_AudioGraph_Object};

}  // namespace tellwick::winrt_ids
