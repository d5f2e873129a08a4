// TUBES.COM's first instructions. DOS loads a .COM image at offset 0x100 of a
// free segment and jumps to it with CS = DS = ES = SS, SP near 0xFFFE and the
// direction flag clear; memory past the image is not cleared.
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld                         // string instructions count upwards
        movw    %cs, %ax            // one segment for code, data and stack;
        movw    %ax, %ds            // compiled code keeps ES = DS for its own
        movw    %ax, %es            // string instructions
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
