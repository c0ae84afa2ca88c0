// Every export as a client program links it through the import library: each
// takes its arguments off the stack itself (ZelTranslateBraille leaves that
// to the caller), and without a connection each gives its failure result.
#include <gtest/gtest.h>

#include <cstdint>

#include "zel/codes.h"
#include "zel/zel32.h"

// Calls fn with `count` zero arguments; *popped = the bytes of them that the
// callee removed from the stack (4 x count for the standard call convention,
// 0 when the caller cleans up).
extern "C" int32_t callWithZeros(const void* fn, int count, uint32_t* popped);
asm(R"(
    .text
    .globl _callWithZeros
_callWithZeros:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    mov 8(%ebp), %eax
    mov 12(%ebp), %ecx
    mov %esp, %esi
1:  test %ecx, %ecx
    jz 2f
    push $0
    dec %ecx
    jmp 1b
2:  mov %esp, %edi
    call *%eax
    mov %esp, %ecx
    sub %edi, %ecx
    mov 16(%ebp), %edx
    mov %ecx, (%edx)
    mov %esi, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
)");

namespace zel {
namespace {

constexpr int32_t ANY = 0x7FFFFFFF;   // a result that is not looked at

struct ExportCase {
    const char* name;
    const void* function;
    int arguments;
    bool callerCleans;
    int32_t unconnected;   // the result with zeros and no connection
};

#define EXPORT(fn, args, result) {#fn, reinterpret_cast<const void*>(&fn), args, false, result}

const ExportCase EXPORTS[] = {
    EXPORT(ZelInitEx, 4, RESULT_NOT_CONNECTED),
    EXPORT(ZelInit, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelEnd, 0, 0),
    EXPORT(ZelSetForegroundProcessId, 1, 0),
    EXPORT(ZelControl, 2, RESULT_NOT_CONNECTED),
    EXPORT(ZelLoadDriver, 1, RESULT_NOT_CONNECTED),
    EXPORT(ZelGetDriverInfo, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelVersion, 0, 0x031100CA),
    EXPORT(ZelRespond, 0, ANY),
    EXPORT(ZelPassKeyOn, 2, 0),
    EXPORT(ZelOpenSynth, 2, RESULT_NOT_CONNECTED),
    EXPORT(ZelCloseSynth, 1, RESULT_NOT_CONNECTED),
    EXPORT(ZelMute, 1, RESULT_NOT_CONNECTED),
    EXPORT(ZelSpeak, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelAppend, 6, RESULT_NOT_CONNECTED),
    EXPORT(ZelIndex, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelGetCharSet, 5, RESULT_NOT_CONNECTED),
    EXPORT(ZelQuerySynth, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelQuerySynthDriverName, 2, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryParam, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryParamValue, 4, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryParamDesc, 5, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryParamChoice, 6, RESULT_NOT_CONNECTED),
    EXPORT(ZelGetLangId, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelGetVoice, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelGetDefaultVoice, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelGetAudioFormat, 2, RESULT_NOT_CONNECTED),
    EXPORT(ZelOpenSynthCapture, 4, RESULT_NOT_CONNECTED),
    EXPORT(ZelOpenBraille, 2, RESULT_NOT_CONNECTED),
    EXPORT(ZelCloseBraille, 1, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryBraille, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelGetBrailleLangId, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryButton, 5, RESULT_NOT_CONNECTED),
    EXPORT(ZelIsKeyValid, 2, 0),
    EXPORT(ZelGetButtonCombination, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelSetDisplay, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelClearDisplay, 1, RESULT_NOT_CONNECTED),
    EXPORT(ZelSetCursor, 4, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryBrailleDriverName, 2, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryBrailleEx, 4, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryStrip, 5, RESULT_NOT_CONNECTED),
    EXPORT(ZelSetDisplayStrip, 3, RESULT_NOT_CONNECTED),
    EXPORT(ZelClearDisplayStrip, 2, RESULT_NOT_CONNECTED),
    EXPORT(ZelSetCursorStrip, 5, RESULT_NOT_CONNECTED),
    EXPORT(ZelQueryButtonStrip, 6, RESULT_NOT_CONNECTED),
    EXPORT(ZelIsKeyValidStrip, 3, 0),   // only a valid key gives a nonzero answer
    EXPORT(ZelGetButtonCombinationStrip, 5, RESULT_NOT_CONNECTED),
    EXPORT(ZelGetButtonPressed, 6, RESULT_NOT_CONNECTED),
    {"ZelTranslateBraille", reinterpret_cast<const void*>(&ZelTranslateBraille), 4, true, ANY},
};

TEST(CallingConvention, EveryExportCleansTheStackAsDeclaredAndFailsCleanlyUnconnected)
{
    EXPECT_EQ(sizeof EXPORTS / sizeof EXPORTS[0], 49u);
    // Without an installation record no server can be started.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvanel\\ZEL", KEY_WOW64_32KEY, 0);
    HMODULE library = GetModuleHandleW(L"Zel32.dll");
    ASSERT_NE(library, nullptr);
    for (const ExportCase& e : EXPORTS) {
        // The import library and the export table lead to the same code.
        EXPECT_NE(GetProcAddress(library, e.name), nullptr) << e.name;
        uint32_t popped = 0xDEAD;
        int32_t result = callWithZeros(e.function, e.arguments, &popped);
        EXPECT_EQ(popped, e.callerCleans ? 0u : uint32_t(4 * e.arguments)) << e.name;
        if (e.unconnected != ANY) {
            EXPECT_EQ(result, e.unconnected) << e.name;
        }
    }
}

} // namespace
} // namespace zel
