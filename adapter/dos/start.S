// TUBES.COM's first instructions. DOS loads a .COM image at offset 0x100 of a
// free segment and jumps to it with CS = DS = ES = SS, SP near 0xFFFE and the
// direction flag clear; memory past the image is not cleared. Compiled code
// wants exactly that one segment for code, data, stack and (through ES) its
// string instructions, so DS, ES and SS are left as DOS set them.
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld                         // string instructions count upwards
        movw    $0xA000, %ax        // FS: the VGA's 64 KiB window, for the
        movw    %ax, %fs            // whole run (adapter/dos/ops.hpp)
        movzwl  %sp, %esp           // compiled code addresses the stack through
                                    // ESP: its top half must be 0
        movw    $__bss_start, %di   // zero-initialised variables live past the
        movw    $__bss_end, %cx     // image: clear them
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   _Z10run_effectv     // run_effect() never returns; the 32-bit
                                    // call is the frame compiled code expects

        .section .note.GNU-stack, "", @progbits   // no executable stack wanted
