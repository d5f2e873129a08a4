// VIDMODE.COM: ends with the BIOS's current video mode as its exit code, so
// that a batch file can test it with IF ERRORLEVEL.
        .code16
        .globl _start
_start:
        movb    $0x0F, %ah          // INT 10h, AH = 0Fh: get video mode, in AL
        int     $0x10
        movb    $0x4C, %ah          // INT 21h, AH = 4Ch: terminate, code AL
        int     $0x21

        .section .note.GNU-stack, "", @progbits
