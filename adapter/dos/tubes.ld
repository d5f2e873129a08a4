/* TUBES.COM's layout: one flat image that DOS loads at offset 0x100 of a
   64 KiB segment, start-up stub first. Code, tables and variables must all lie
   below the stack, which starts at the top of the segment and grows down. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

COM_ORIGIN = 0x100;
COM_MAX_SIZE = 6144;        /* the position table alone is 4096 bytes */
STACK_TOP = 0xFFFE;         /* SP as DOS sets it for a .COM given a full segment */
STACK_RESERVE = 0x1000;     /* kept free for the stack */

SECTIONS
{
    . = COM_ORIGIN;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
        /* Nothing runs before run_effect(): a static constructor would be
           left out silently, so its tables are gathered here to be found empty. */
        __ctors_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __ctors_end = .;
    }
    .data : { *(.data .data.*) }
    __image_end = .;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        __bss_end = .;
    }

    /* What the linker prepares for shared or position-independent code. An
       image that no loader relocates must not need any of it. */
    .unused : {
        __unused_start = .;
        *(.got .got.plt .igot.plt .iplt .plt .rel.*)
        __unused_end = .;
    }

    /* Debug information: in TUBES.ELF only, never loaded, so objcopy leaves it
       out of TUBES.COM. The inspector's table of each source line's
       instructions is read from it. */
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_info 0 : { *(.debug_info) }
    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_line 0 : { *(.debug_line) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_str 0 : { *(.debug_str) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_frame 0 : { *(.debug_frame) }

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .comment .note .note.*)
    }
}

ASSERT(_start == COM_ORIGIN, "the start-up stub must be the image's first byte")
ASSERT(__ctors_end == __ctors_start, "TUBES.COM cannot run static constructors")
ASSERT(__unused_end == __unused_start, "TUBES.COM cannot be relocated at load time")
ASSERT(__image_end - COM_ORIGIN <= COM_MAX_SIZE, "TUBES.COM is larger than 6144 bytes")
ASSERT(__bss_end <= STACK_TOP - STACK_RESERVE, "variables reach into the stack")
