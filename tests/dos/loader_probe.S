// PROBE.COM: checks what tubes.img's loader hands a .COM program, then ends
// in one of three ways, chosen when it is built:
//   (default)             INT 21h function 4Ch, exit code 128 plus a bit for
//                         each check that failed: 128 when all hold
//   -DPROBE_RET           a near RET, which ends a .COM through the INT 20h
//                         at PSP:0000: exit code 0
//   -DPROBE_UNPROVIDED    INT 21h function 09h, which the loader does not
//                         provide: it must say so and halt, never return
// Every check reads through CS, the one segment register certain to be the
// program's: the checks themselves may find DS or SS wrong.
        .code16

REGISTERS  = 0x01                   // AX, BX, CX, DX, SI, DI as DOS sets them
SEGMENTS   = 0x02                   // DS = ES = SS = CS
STACK      = 0x04                   // SP = FFFEh, the word 0 on top
FLAGS      = 0x08                   // interrupts on, direction flag clear
PSP_INT20  = 0x10                   // INT 20h at PSP:0000
PSP_MEMORY = 0x20                   // top of memory above us, at most A000h
PSP_TAIL   = 0x40                   // empty command tail: length 0, then CR
ALL_HELD   = 0x80

        .globl _start
_start:
        testw   %ax, %ax
        jnz     1f
        testw   %bx, %bx
        jnz     1f
        cmpw    $0x00FF, %cx
        jne     1f
        movw    %cs, %ax
        cmpw    %ax, %dx
        jne     1f
        cmpw    $0x0100, %si
        jne     1f
        cmpw    $0xFFFE, %di
        je      2f
1:      orb     $REGISTERS, %cs:failures
2:      movw    %cs, %ax
        movw    %ds, %cx
        cmpw    %ax, %cx
        jne     1f
        movw    %es, %cx
        cmpw    %ax, %cx
        jne     1f
        movw    %ss, %cx
        cmpw    %ax, %cx
        je      2f
1:      orb     $SEGMENTS, %cs:failures
2:      cmpw    $0xFFFE, %sp
        jne     1f
        movw    %sp, %bp
        cmpw    $0, (%bp)           // through SS, where a RET looks
        je      2f
1:      orb     $STACK, %cs:failures
2:      pushfw
        popw    %ax
        testw   $0x0200, %ax        // IF
        jz      1f
        testw   $0x0400, %ax        // DF
        jz      2f
1:      orb     $FLAGS, %cs:failures
2:      cmpw    $0x20CD, %cs:0
        je      2f
        orb     $PSP_INT20, %cs:failures
2:      movw    %cs:2, %ax
        movw    %cs, %cx
        cmpw    %cx, %ax
        jbe     1f
        cmpw    $0xA000, %ax
        jbe     2f
1:      orb     $PSP_MEMORY, %cs:failures
2:      cmpw    $0x0D00, %cs:0x80
        je      2f
        orb     $PSP_TAIL, %cs:failures
2:
#if defined(PROBE_RET)
        ret
#elif defined(PROBE_UNPROVIDED)
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax        // the loader returned: exit code 1
        int     $0x21
#else
        movb    %cs:failures, %al
        orb     $ALL_HELD, %al
        movb    $0x4C, %ah
        int     $0x21
#endif

failures:
        .byte   0

        .section .note.GNU-stack, "", @progbits
