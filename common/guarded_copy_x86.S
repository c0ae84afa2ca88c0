/* Guarded byte copy and fill for 32-bit Windows (see guarded_copy.h).
 *
 *   int zel_guarded_copy_raw(void* dst, const void* src, size_t n);   cdecl
 *   int zel_guarded_fill_raw(void* dst, int value, size_t n);         cdecl
 * Both return 1 on success and 0 when the operation faulted.
 *
 * Each pushes an exception registration record { next, handler, frame ebp }
 * and links it into fs:[0]. On an exception (not an unwind) the handler points
 * the faulting context at .Lfault with esp = the record and ebp = the saved
 * frame pointer, and asks the system to continue there.
 */
        .intel_syntax noprefix
        .text

        .globl  _zel_guarded_copy_raw
        .def    _zel_guarded_copy_raw; .scl 2; .type 32; .endef
_zel_guarded_copy_raw:
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        push    ebp                     /* record: saved frame pointer */
        push    OFFSET _zel_guard_handler
        push    DWORD PTR fs:[0]
        mov     DWORD PTR fs:[0], esp
        mov     edi, [ebp + 8]
        mov     esi, [ebp + 12]
        mov     ecx, [ebp + 16]
        cld
        rep movsb
        mov     eax, 1
        jmp     .Lunlink

        .globl  _zel_guarded_fill_raw
        .def    _zel_guarded_fill_raw; .scl 2; .type 32; .endef
_zel_guarded_fill_raw:
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        push    ebp
        push    OFFSET _zel_guard_handler
        push    DWORD PTR fs:[0]
        mov     DWORD PTR fs:[0], esp
        mov     edi, [ebp + 8]
        mov     eax, [ebp + 12]
        mov     ecx, [ebp + 16]
        cld
        rep stosb
        mov     eax, 1
        jmp     .Lunlink

.Lfault:
        xor     eax, eax
.Lunlink:
        mov     ecx, [esp]              /* record.next */
        mov     DWORD PTR fs:[0], ecx
        lea     esp, [ebp - 12]
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

/* EXCEPTION_DISPOSITION handler(EXCEPTION_RECORD*, void* frame, CONTEXT*, void*)  cdecl */
        .def    _zel_guard_handler; .scl 3; .type 32; .endef
_zel_guard_handler:
        mov     eax, [esp + 4]          /* EXCEPTION_RECORD */
        test    DWORD PTR [eax + 4], 6  /* EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND */
        jnz     .Lsearch
        mov     eax, [esp + 12]         /* CONTEXT */
        mov     edx, [esp + 8]          /* our registration record */
        mov     DWORD PTR [eax + 0xB8], OFFSET .Lfault   /* Eip */
        mov     [eax + 0xC4], edx       /* Esp */
        mov     ecx, [edx + 8]
        mov     [eax + 0xB4], ecx       /* Ebp */
        xor     eax, eax                /* ExceptionContinueExecution */
        ret
.Lsearch:
        mov     eax, 1                  /* ExceptionContinueSearch */
        ret
