// tubes.img: a 1.44 MB floppy that boots straight into TUBES.COM, with no DOS.
//
// Sector 0 is the boot sector below. TUBES.COM follows it unchanged in
// sectors 1 to 12, which the boot record counts as reserved, so the rest of
// the disk is an ordinary empty FAT12 file system: the image reads as a valid
// floppy (or USB stick) to anything that checks, and nothing on it is in the
// way of the program's sectors.
//
// The boot sector is what DOS would have been for this one program: it loads
// the .COM image at offset 0x100 of a segment of its own, builds the program
// segment prefix there, takes over the two DOS services the program uses
// (INT 20h and INT 21h function 4Ch, terminate), sets up registers and stack
// as DOS does for a .COM, and jumps to it. When the program terminates, it
// reports the exit code on the screen and on the debug console port, waits for
// a key and restarts the machine.
//
// Memory while the program runs:
//   0000:0000  interrupt vectors; INT 20h and INT 21h point into this sector
//   0000:0400  BIOS data area
//   0000:7C00  this sector (its handlers stay in use); its own stack below it
//   1000:0000  the program segment prefix, 256 bytes
//   1000:0100  TUBES.COM, then its variables; its stack from 1000:FFFE down
//   A000:0000  display memory
        .code16

// ---- Disk layout ------------------------------------------------------------
SECTOR_BYTES    = 512
PROGRAM_SECTORS = 12                // TUBES.COM's 6144-byte limit (tubes.ld)
PROGRAM_BYTES   = PROGRAM_SECTORS * SECTOR_BYTES
RESERVED_SECTORS = 1 + PROGRAM_SECTORS
FAT_COUNT       = 2
FAT_SECTORS     = 9                 // 2880 clusters of 12 bits need 9 sectors
ROOT_ENTRIES    = 224               // 14 sectors of 32-byte directory entries
TOTAL_SECTORS   = 2880              // 80 cylinders x 2 heads x 18 sectors
MEDIA_144       = 0xF0              // media byte of a 3.5" 1.44 MB disk
TRACK_SECTORS   = 18
HEADS           = 2
FIRST_FAT       = RESERVED_SECTORS * SECTOR_BYTES
ROOT_DIRECTORY  = FIRST_FAT + FAT_COUNT * FAT_SECTORS * SECTOR_BYTES

// ---- Memory -----------------------------------------------------------------
BOOT_ORIGIN     = 0x7C00            // where every BIOS loads a boot sector
PROGRAM_SEGMENT = 0x1000            // the program's 64 KiB: 0x10000-0x1FFFF
COM_ORIGIN      = 0x100             // a .COM image starts after its PSP
IVT_INT20       = 0x20 * 4          // interrupt vector offsets in segment 0
IVT_INT21       = 0x21 * 4
BIOS_KEYS_HEAD  = 0x41A             // the BIOS's keyboard buffer: next key to
BIOS_KEYS_TAIL  = 0x41C             // read, and where the next key goes

// ---- Program segment prefix: the fields a .COM program may rely on ----------
PSP_INT20       = 0x00              // INT 20h: a RET from the program ends it
PSP_MEMORY_TOP  = 0x02              // first segment past the program's memory
PSP_TAIL_LENGTH = 0x80              // command tail: length, then text, then CR
PSP_TAIL        = 0x81
PSP_BYTES       = 0x100

// ---- BIOS services ------------------------------------------------------------
DISK_RESET      = 0x00              // INT 13h
DISK_READ       = 0x02
READ_ATTEMPTS   = 4                 // the first read and three retries
VIDEO_SET_MODE  = 0x00              // INT 10h
VIDEO_TELETYPE  = 0x0E
TEXT_MODE       = 0x03              // 80 x 25 colour text
KEY_READ        = 0x00              // INT 16h
KBC_COMMAND     = 0x64              // keyboard controller: command port
KBC_RESET       = 0xFE              // pulse output line 0, the CPU's reset
DEBUG_CONSOLE   = 0xE9              // QEMU's isa-debugcon, Bochs's port E9 hack
DOS_TERMINATE   = 0x4C              // INT 21h, AL = exit code

        .section .text, "ax"
        .globl boot
boot:
        jmp     start               // a short jump and a NOP open every
        nop                         // boot sector that carries a BPB

// BIOS parameter block of a 1.44 MB floppy. Some BIOSes check it before
// they boot a floppy or a USB stick; some write their own idea of the
// geometry over it in memory, so the code below reads nothing from it.
        .ascii  "TUBES1.0"          // OEM name
        .word   SECTOR_BYTES
        .byte   1                   // sectors per cluster
        .word   RESERVED_SECTORS    // boot sector and TUBES.COM
        .byte   FAT_COUNT
        .word   ROOT_ENTRIES
        .word   TOTAL_SECTORS
        .byte   MEDIA_144
        .word   FAT_SECTORS
        .word   TRACK_SECTORS
        .word   HEADS
        .long   0                   // hidden sectors: none before this one
        .long   0                   // sector count when above 65535: unused
        .byte   0x00                // drive number, as DOS formats a floppy
        .byte   0                   // reserved
        .byte   0x29                // extended boot signature: three fields follow
        .long   0x19900000          // volume serial number
        .ascii  "TUBES      "       // volume label, 11 characters
        .ascii  "FAT12   "          // file system type, 8 characters

// What the BIOS gives the boot sector: this sector at physical 0x7C00, as
// 0000:7C00 or as 07C0:0000; DL the drive it came from (00h for a floppy, 80h
// for a USB stick the BIOS shows as a hard disk). Every other register, the
// stack and the direction flag are whatever the BIOS left.
start:
        cli
        xorw    %ax, %ax
        movw    %ax, %ss            // our stack: just below this sector
        movw    $BOOT_ORIGIN, %sp
        movw    %ax, %ds            // everything here addresses segment 0
        sti
        ljmp    $0, $normalised     // CS = 0 whichever way the BIOS jumped
normalised:
        cld
        movb    $0, %dh             // head 0, and the drive the BIOS named,
        movw    %dx, %bp            // for every call to the disk service

// TUBES.COM from sectors 2 to 13 of cylinder 0, head 0 (sector numbers
// start at 1): all on the first track in any geometry a BIOS gives a
// 1.44 MB floppy (18 sectors a track) or a USB stick it shows as a hard
// disk (32 or 63). 1000:0100 to 1000:1900 crosses no 64 KiB
// boundary, which the floppy controller's DMA could not. The BIOS
// documents that a read can fail while a floppy's motor comes up to
// speed: reset the disk system and try again, at least three times.
        movw    $PROGRAM_SEGMENT, %ax
        movw    %ax, %es
        movw    $READ_ATTEMPTS, %di
read_program:
        movw    $COM_ORIGIN, %bx
        movw    $(DISK_READ << 8) | PROGRAM_SECTORS, %ax
        movw    $0x0002, %cx        // CH = cylinder 0, CL = sector 2
        movw    %bp, %dx
        int     $0x13
        jnc     loaded
        movb    %ah, %ch            // the BIOS's error code; the reset
        movb    $DISK_RESET, %ah    // needs only DL, and CX is set again
        int     $0x13
        decw    %di
        jnz     read_program
        movw    $disk_error, %si

// The message at DS:SI and the code in CH in hexadecimal, then stop.
fail:
        call    print
        movb    %ch, %al
        aam     $16                 // AH = the high digit, AL = the low one
        pushw   %ax
        movb    %ah, %al
        call    print_digit
        popw    %ax
        call    print_digit
        movw    $halted, %si
        jmp     stop

// The program's sectors read back as something else: say so, then stop.
// The message lies just before `halted`, whose "h" (of a code in
// hexadecimal) it skips.
corrupt:
        movw    $damaged, %si
        call    print
        incw    %si
stop:   call    print
halt:   cli                         // nothing to go back to
        hlt
        jmp     halt

// A disk that reads without an error can still hand back the wrong bytes: a
// damaged image file, a stick written badly, a sector that a controller
// fills with zeros when it cannot read it. The build stores the 16-bit sum
// of the program's sectors, as words, at program_sum; what arrived must sum
// to the same, or the program is not started. (A sum misses words that
// changed places, which damage seldom does; an error in any one word, a
// sector of zeros or of another file's bytes changes it.)
loaded:
        movw    %bx, %si            // COM_ORIGIN
        movw    $PROGRAM_BYTES / 2, %cx
        movw    program_sum, %dx
1:      es lodsw
        subw    %ax, %dx            // ZF: all read so far makes up the sum
        loop    1b                  // (LOOP leaves the flags alone)
        jnz     corrupt

        movw    $running, %si       // for the debug console: the screen is
        call    print               // about to change mode

// The program segment prefix, as much of it as a program that takes no
// command line can use: everything zero but INT 20h at offset 0, the top
// of memory (INT 12h: kilobytes below the BIOS's extended data area) and
// an empty command tail. CH is 0 from the LOOP above.
        xorw    %di, %di            // ES is the program's segment
        movw    $0x20CD, %ax        // PSP_INT20
        stosw
        int     $0x12               // PSP_MEMORY_TOP
        movb    $6, %cl             // kilobytes to 16-byte paragraphs
        shlw    %cl, %ax
        stosw
        xorw    %ax, %ax
        movb    $(PSP_BYTES - 4) / 2, %cl
        rep stosw                   // up to PSP_BYTES, where DI now points
        movb    $0x0D, %es:PSP_TAIL - PSP_BYTES(%di) // length 0, only the CR

// INT 20h and INT 21h into this sector. No interrupt request uses these
// vectors, and nothing calls them before the program runs: no CLI needed.
        movw    $IVT_INT20, %di
        movw    $int20, (%di)
        movw    %ds, 2(%di)
        movw    $int21, 4(%di)
        movw    %ds, 6(%di)

// What the program gets, as DOS starts a .COM:
//   CS = DS = ES = SS = the program's segment, its PSP at offset 0
//   IP = 0x100, the image's first byte
//   SP = 0xFFFE, with the word 0 on top: a near RET jumps to PSP:0000, INT 20h
//   AX = 0 (no drive letters given), BX = 0, CX = 0x00FF, DX = the PSP's
//   segment, SI = 0x100, DI = 0xFFFE, BP = 0; FS, GS and the top halves of
//   the 32-bit registers as the BIOS left them
//   interrupts enabled, direction flag clear
// A move to SS holds interrupts off until after the next instruction, so no
// interrupt finds the new SS with the old SP. AX is still 0.
        movw    %es, %dx
        movw    %dx, %ss
        xorw    %sp, %sp            // the push wraps round to FFFEh
        movw    %dx, %ds
        pushw   %ax
        xorw    %bx, %bx
        movw    $0x00FF, %cx
        movw    $COM_ORIGIN, %si
        movw    %sp, %di
        xorw    %bp, %bp
        ljmp    $PROGRAM_SEGMENT, $COM_ORIGIN

// INT 20h: the program ends with exit code 0.
int20:
        movw    $DOS_TERMINATE << 8, %ax

// INT 21h: function 4Ch ends the program with the exit code in AL. Any
// other function is not provided: say which, and stop rather than return
// to a program that expects a result. Either way the program's stack and
// segment are not needed again: back to this sector's, and to text mode,
// which TUBES.COM has restored already. The INT cleared IF, and a move to
// SS holds interrupts off for one more instruction.
int21:
        xorw    %bx, %bx
        movw    %bx, %ss
        movw    $BOOT_ORIGIN, %sp
        movw    %bx, %ds
        sti
        movw    %ax, %cx            // CH = the function, CL = the exit code
        movw    $(VIDEO_SET_MODE << 8) | TEXT_MODE, %ax
        int     $0x10
        movw    $no_function, %si
        cmpb    $DOS_TERMINATE, %ch
        jne     fail
        movw    $exit_code, %si
        call    print
// The exit code in decimal, at most three digits: AAM leaves AL / 10 in AH
// and AL mod 10 in AL.
        xchgw   %ax, %cx            // AL = the exit code
        xorw    %cx, %cx
1:      aam
        pushw   %ax
        incw    %cx
        shrw    $8, %ax             // AL = AL / 10; ZF when that is 0
        jnz     1b
2:      popw    %ax
        call    print_digit
        loop    2b
        movw    $press_key, %si
        call    print
// Keys pressed while the program ran can reach the BIOS's buffer once it
// enables interrupts again: the keyboard interrupt they raised is still
// pending, and its handler may read the Space that ended the program once
// more. Empty the buffer (its head catches up with its tail), then wait for
// a new key.
        cli
        movw    BIOS_KEYS_HEAD, %ax
        movw    %ax, BIOS_KEYS_TAIL
        sti
        movb    $KEY_READ, %ah
        int     $0x16
        movb    $KBC_RESET, %al     // a restart: the keyboard controller
        outb    %al, $KBC_COMMAND   // pulses the processor's reset line
        ljmp    $0xFFFF, $0x0000    // or, where it has none, the reset entry

// The zero-terminated text at DS:SI, on the screen and the debug console.
// SI ends just past the terminating zero.
print_next:
        call    put_char
print:
        lodsb
        testb   %al, %al
        jnz     print_next
        ret

// AL, from 0 to 15, as one digit: '0' to '9', 'A' to 'F'. Below 10 the
// subtraction borrows and DAS takes 66h off again; from 10 on it takes off
// only 60h, and the digit lands seven places further on, at 'A'.
print_digit:
        cmpb    $10, %al
        sbbb    $0x69, %al
        das
// AL on the screen (the BIOS's teletype output, on page 0) and on the debug
// console. Keeps BL, CX, SI and DI; leaves BH 0. The colour in BL counts
// only in graphics modes, and every message goes to a text screen.
put_char:
        outb    %al, $DEBUG_CONSOLE
        movb    $VIDEO_TELETYPE, %ah
        movb    $0, %bh
        int     $0x10
        ret

running:        .asciz  "starting TUBES.COM\r\n"
disk_error:     .asciz  "\r\nCannot read the disk: error "
no_function:    .asciz  "Not provided: INT 21h function "
damaged:        .asciz  "\r\nTUBES.COM is damaged"   // then, past its "h": halted
halted:         .asciz  "h. Halted.\r\n"
exit_code:      .asciz  "exit code "        // on a screen just cleared
press_key:      .asciz  "\r\nPress a key to restart.\r\n"

        .org    508
program_sum:    .word   0           // the sum of sectors 1 to 12: boot_sum
        .word   0xAA55              // the BIOS boots only a sector ending so

// ---- The rest of the disk ---------------------------------------------------
        .incbin "TUBES.COM"         // found through the assembler's -I
        .org    FIRST_FAT           // an error should TUBES.COM outgrow its sectors
        .byte   MEDIA_144, 0xFF, 0xFF   // FAT entries 0 and 1; every cluster free
        .org    FIRST_FAT + FAT_SECTORS * SECTOR_BYTES
        .byte   MEDIA_144, 0xFF, 0xFF   // the second copy
        .org    ROOT_DIRECTORY
        .ascii  "TUBES      "       // the volume label's directory entry
        .byte   0x08                // attribute: volume label
        .org    TOTAL_SECTORS * SECTOR_BYTES

        .section .note.GNU-stack, "", @progbits
