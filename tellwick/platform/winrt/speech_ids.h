// Identifiers of the speech recognition interfaces the real backend calls;
// the parameterized ones with the signatures they are derived from (the
// tests derive them again). Platform-free.
#pragma once

#include "platform/winrt/interface_ids.h"

namespace tellwick::winrt_ids {

// Asked of the activation factory for the SpeechRecognizer class. The braces follow the GUID
// layout of one 32-bit, two 16-bit and eight 8-bit parts, because guid() reinterprets an Id as a
// GUID in place.
inline constexpr Id ISpeechRecognizerFactory = {0x60c488dd, 0x7fb8, 0x4033, {0xac, 0x70, 0xd0, 0x46, 0xf6, 0x48, 0x18, 0xe1}};
// Default interface of the recognizer class. The same value is spelled out inside the recognizer
// event signatures below, so the two spellings must agree.
inline constexpr Id ISpeechRecognizer = {0x0bc3c9cb, 0xc26a, 0x40f2, {0xae, 0xb5, 0x80, 0x96, 0xb2, 0xe4, 0x80, 0x73}};
// Queried from an existing recognizer for its state, its hypotheses, its session and its stop
// request.
inline constexpr Id ISpeechRecognizer2 = {0x63c9baf1, 0x91e3, 0x4ea4, {0x86, 0xa1, 0x7c, 0x38, 0x67, 0xd0, 0x84, 0xa6}};
inline constexpr Id ISpeechRecognizerTimeouts = {0x2ef76fca, 0x6a3c, 0x4dca, {0xa1, 0x53, 0xdf, 0x1b, 0xc8, 0x8a, 0x79, 0xaf}};
// Default interface of the StateChanged arguments, repeated as text in that handler's signature.
inline constexpr Id ISpeechRecognizerStateChangedEventArgs = {0x563d4f09, 0xba03, 0x4bad, {0xad, 0x81, 0xdd, 0xc6, 0xc4, 0xda, 0xb0, 0xc3}};
inline constexpr Id ISpeechRecognitionHypothesisGeneratedEventArgs = {0x55161a7a, 0x8023, 0x5866, {0x41, 0x1d, 0x12, 0x13, 0xbb, 0x27, 0x14, 0x76}};
inline constexpr Id ISpeechRecognitionHypothesis = {0x7a7b25b0, 0x99c5, 0x4f7d, {0xbf, 0x84, 0x10, 0xaa, 0x13, 0x02, 0xb6, 0x34}};
// Default interface of the continuous session; both session event signatures embed it as the
// sender.
inline constexpr Id ISpeechContinuousRecognitionSession = {0x6a213c04, 0x6614, 0x49f8, {0x99, 0xa2, 0xb5, 0xe9, 0xb3, 0xa0, 0x85, 0xc8}};
inline constexpr Id ISpeechContinuousRecognitionCompletedEventArgs = {0xe3d069bb, 0xe30c, 0x5e18, {0x42, 0x4b, 0x7f, 0xbe, 0x81, 0xf8, 0xfb, 0xd0}};
inline constexpr Id ISpeechContinuousRecognitionResultGeneratedEventArgs = {0x19091e1e, 0x6e7e, 0x5a46, {0x40, 0xfb, 0x76, 0x59, 0x4f, 0x78, 0x65, 0x04}};
// Used to query the object returned by a finished compile operation, and embedded in the
// signatures of that operation and its handler.
inline constexpr Id ISpeechRecognitionCompilationResult = {0x407e6c5d, 0x6ac7, 0x4da4, {0x9c, 0xc1, 0x2f, 0xce, 0x32, 0xcf, 0x74, 0x89}};
// Plays the same part for a finished recognition: a query target at run time and a piece of the
// derived signatures.
inline constexpr Id ISpeechRecognitionResult = {0x4e303157, 0x034e, 0x4652, {0x85, 0x7e, 0xd0, 0x45, 0x4c, 0xc4, 0xbe, 0xec}};
// Queried from each new constraint before it is appended. It is also the element type in the
// vector signature.
inline constexpr Id ISpeechRecognitionConstraint = {0x79ac1628, 0x4d68, 0x43c4, {0x89, 0x11, 0x40, 0xdc, 0x41, 0x01, 0xb5, 0x5b}};
// This id and the list constraint id below are requested from activation factories, each under its
// own runtime class name.
inline constexpr Id ISpeechRecognitionTopicConstraintFactory = {0x6e6863df, 0xec05, 0x47d7, {0xa5, 0xdf, 0x56, 0xa3, 0x43, 0x1e, 0x58, 0xd2}};
inline constexpr Id ISpeechRecognitionListConstraintFactory = {0x40f3cdc7, 0x562a, 0x426a, {0x9f, 0x3b, 0x3b, 0x4e, 0x28, 0x2b, 0xe1, 0xd5}};

// A generic interface has no fixed id: it is a version 5 UUID, a SHA-1 hash over the signature
// text, hence the leading 5 in 0x5561. The first braces hold the id of TypedEventHandler, and each
// rc() part gives a class name with its default interface. Changing one character of the text
// calls for a new id.
inline constexpr Derived TypedEventHandler_SpeechRecognizer_StateChanged = {
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Media.SpeechRecognition.SpeechRecognizer;{0bc3c9cb-c26a-40f2-aeb5-8096b2e48073});rc(Windows.Media.SpeechRecognition.SpeechRecognizerStateChangedEventArgs;{563d4f09-ba03-4bad-ad81-ddc6c4dab0c3}))",
    {0xd1185e92, 0x5c30, 0x5561, {0xb3, 0xe2, 0xe8, 0x2d, 0xdb, 0xd8, 0x72, 0xc3}}};
// Same generic handler and sender as above; the argument class alone differs, and that is enough
// to give an unrelated id.
inline constexpr Derived TypedEventHandler_SpeechRecognizer_HypothesisGenerated = {
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Media.SpeechRecognition.SpeechRecognizer;{0bc3c9cb-c26a-40f2-aeb5-8096b2e48073});rc(Windows.Media.SpeechRecognition.SpeechRecognitionHypothesisGeneratedEventArgs;{55161a7a-8023-5866-411d-1213bb271476}))",
    {0x4cb45aba, 0x7573, 0x545a, {0xb2, 0x9a, 0xe9, 0xbe, 0x35, 0xbd, 0x46, 0x82}}};
// The sender here is the session class, not the recognizer, because the event is raised by the
// session.
inline constexpr Derived TypedEventHandler_Session_Completed = {
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Media.SpeechRecognition.SpeechContinuousRecognitionSession;{6a213c04-6614-49f8-99a2-b5e9b3a085c8});rc(Windows.Media.SpeechRecognition.SpeechContinuousRecognitionCompletedEventArgs;{e3d069bb-e30c-5e18-424b-7fbe81f8fbd0}))",
    {0x8103c018, 0x7952, 0x59f9, {0x9f, 0x41, 0x23, 0xb1, 0x7d, 0x6e, 0x45, 0x2d}}};
// Differs from the completion handler in its arguments. Subscribing with the other id would make
// the handler refuse the interface the session asks for.
inline constexpr Derived TypedEventHandler_Session_ResultGenerated = {
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Media.SpeechRecognition.SpeechContinuousRecognitionSession;{6a213c04-6614-49f8-99a2-b5e9b3a085c8});rc(Windows.Media.SpeechRecognition.SpeechContinuousRecognitionResultGeneratedEventArgs;{19091e1e-6e7e-5a46-40fb-76594f786504}))",
    {0x26192073, 0xa2c9, 0x527d, {0x9b, 0xd3, 0x91, 0x1c, 0x05, 0xe0, 0x01, 0x1e}}};
// The leading id is that of IAsyncOperation, with one type argument: the class of the result.
inline constexpr Derived IAsyncOperation_CompilationResult = {
    "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Media.SpeechRecognition.SpeechRecognitionCompilationResult;{407e6c5d-6ac7-4da4-9cc1-2fce32cf7489}))",
    {0xa392249a, 0xe28a, 0x564a, {0x9e, 0x73, 0x1d, 0xda, 0x63, 0xca, 0x64, 0x3c}}};
// The handler has a generic id of its own, so operation and handler for the same result type still
// get different ids. This one is what OperationCompleted must answer.
inline constexpr Derived AsyncOperationCompletedHandler_CompilationResult = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Media.SpeechRecognition.SpeechRecognitionCompilationResult;{407e6c5d-6ac7-4da4-9cc1-2fce32cf7489}))",
    {0x78c859bd, 0x14d4, 0x5c40, {0xab, 0xff, 0x49, 0x06, 0x16, 0xd5, 0xe9, 0x2d}}};
// The recognition pair repeats the compilation pair with the result class exchanged.
inline constexpr Derived IAsyncOperation_RecognitionResult = {
    "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Media.SpeechRecognition.SpeechRecognitionResult;{4e303157-034e-4652-857e-d0454cc4beec}))",
    {0xba3eebe8, 0x8d7c, 0x51f2, {0x9e, 0xd4, 0xeb, 0xaf, 0xe3, 0x67, 0x4d, 0xb4}}};
// Passed to OperationCompleted when a single recognition starts.
inline constexpr Derived AsyncOperationCompletedHandler_RecognitionResult = {
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Media.SpeechRecognition.SpeechRecognitionResult;{4e303157-034e-4652-857e-d0454cc4beec}))",
    {0xc2195c7d, 0xdcc2, 0x5c6d, {0x91, 0x62, 0xc8, 0xdf, 0x66, 0x52, 0x87, 0x62}}};
// The element is an interface and not a runtime class, so its id stands alone, without rc() and a
// class name.
inline constexpr Derived IVector_Constraint = {
    "pinterface({913337e9-11a1-4345-a3a2-4e7f956e222d};{79ac1628-4d68-43c4-8911-40dc4101b55b})",
    {0x2691d763, 0x561e, 0x5060, {0xbb, 0xc9, 0x7b, 0x07, 0x36, 0x1a, 0xcc, 0x95}}};
// Built-in types appear by keyword, here string. StringList answers this id so that the list
// constraint factory can read the commands.
inline constexpr Derived IIterable_String = {
    "pinterface({faa585ea-6214-4217-afda-7f46de5869b3};string)",
    {0xe2fcc7c1, 0x3bfc, 0x5a0b, {0xb2, 0xb0, 0x72, 0xe7, 0x69, 0xd1, 0xcb, 0x7e}}};
// Answered by the iterator that StringList hands out. It needs its own id because iterating is a
// separate interface from being iterable.
inline constexpr Derived IIterator_String = {
    "pinterface({6a79e863-4300-459a-9966-cbb660963ee1};string)",
    {0x8c304ebb, 0x6615, 0x50a4, {0x88, 0x29, 0x87, 0x9e, 0xcd, 0x44, 0x32, 0x36}}};

// Holds the address of each Derived above, so a check can walk them and compare signature with id.
// An entry missing here would go unchecked.
inline constexpr const Derived* kSpeechDerived[] = {&TypedEventHandler_SpeechRecognizer_StateChanged, &TypedEventHandler_SpeechRecognizer_HypothesisGenerated, &TypedEventHandler_Session_Completed, &TypedEventHandler_Session_ResultGenerated, &IAsyncOperation_CompilationResult, &AsyncOperationCompletedHandler_CompilationResult, &IAsyncOperation_RecognitionResult, &AsyncOperationCompletedHandler_RecognitionResult, &IVector_Constraint, &IIterable_String, &IIterator_String};

}  // namespace tellwick::winrt_ids
