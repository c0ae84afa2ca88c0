// fallrec_invalid_parameter_handler: the run-time library's invalid-parameter
// hook (__cdecl, five arguments it ignores). It keeps the registers as they
// were at its entry, which C++ cannot see, and hands them to the report.
//
// Captured block, lowest address first: eip (the return address), esp (the
// slot that holds it), ebp, ecx, edx, ebx, esi, edi, cs, ss, ds, es, fs, gs,
// eflags.
    .text
    .globl _fallrec_invalid_parameter_handler
_fallrec_invalid_parameter_handler:
    pushfl
    pushl %gs
    pushl %fs
    pushl %es
    pushl %ds
    pushl %ss
    pushl %cs
    pushl %edi
    pushl %esi
    pushl %ebx
    pushl %edx
    pushl %ecx
    pushl %ebp
    leal 52(%esp), %eax
    pushl %eax
    movl 56(%esp), %eax
    pushl %eax
    pushl %esp
    call _fallrecInvalidParameterCaptured
    addl $12, %esp
    popl %ebp
    popl %ecx
    popl %edx
    popl %ebx
    popl %esi
    popl %edi
    addl $24, %esp
    popfl
    ret
