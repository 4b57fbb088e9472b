/* The panel firmware on qemu-system-arm -M mps2-an505, non-secure (the
   secure start in the first 256 KiB of SSRAM1): code and constants in the
   rest of SSRAM1, data, stacks and the C library's heap in
   SSRAM2/3, the kernel's heap and the panels' pictures in the board's 16 MiB
   PSRAM. */
ENTRY(Reset_Handler)
MEMORY
{
  SECURE (rx) : ORIGIN = 0x10000000, LENGTH = 256K
  CODE  (rx)  : ORIGIN = 0x00040000, LENGTH = 4M - 256K
  RAM   (rwx) : ORIGIN = 0x28000000, LENGTH = 4M
  PSRAM (rwx) : ORIGIN = 0x80000000, LENGTH = 16M
}
_stack_top = ORIGIN(RAM) + LENGTH(RAM);
SECTIONS
{
  .secure : { KEEP(*(.secure_vectors)) *(.secure_text*) } > SECURE
  .text :
  {
    KEEP(*(.vectors))
    *(.text*)
    KEEP(*(.init))
    KEEP(*(.fini))
    *(.rodata*)
    . = ALIGN(4);
  } > CODE
  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > CODE
  .ARM.exidx : { __exidx_start = .; *(.ARM.exidx*) __exidx_end = .; } > CODE
  .preinit_array : { PROVIDE_HIDDEN(__preinit_array_start = .); KEEP(*(.preinit_array*)) PROVIDE_HIDDEN(__preinit_array_end = .); } > CODE
  .init_array : { PROVIDE_HIDDEN(__init_array_start = .); KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array*)) PROVIDE_HIDDEN(__init_array_end = .); } > CODE
  .fini_array : { PROVIDE_HIDDEN(__fini_array_start = .); KEEP(*(.fini_array*)) PROVIDE_HIDDEN(__fini_array_end = .); } > CODE
  _data_load = LOADADDR(.data);
  .data : { _data_start = .; *(.data*) . = ALIGN(4); _data_end = .; } > RAM AT > CODE
  /* The kernel's heap: zeroed by the core's start (qemu clears its RAM). */
  .kernel_heap (NOLOAD) : { *libfreertos.a:heap.cpp.obj(.bss .bss.*) } > PSRAM
  /* The two panels' pictures (qemu's monitor reads them here). */
  .board_frames 0x80F00000 (NOLOAD) : { KEEP(*(.board_frames)) } > PSRAM
  .bss (NOLOAD) : { _bss_start = .; *(.bss*) *(COMMON) . = ALIGN(8); _bss_end = .; } > RAM
  end = .;
  _heap_start = .;
  _heap_limit = _stack_top - 64K;
}
