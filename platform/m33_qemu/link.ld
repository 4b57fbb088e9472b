/* Portable test images on qemu-system-arm -M mps2-an505: the secure start
   (secure_boot.cpp) in the first 256 KiB of SSRAM1, the image at the
   non-secure addresses of the rest of SSRAM1 and of SSRAM2/3. */
ENTRY(Reset_Handler)
MEMORY
{
  SECURE (rx) : ORIGIN = 0x10000000, LENGTH = 256K
  CODE (rx)  : ORIGIN = 0x00040000, LENGTH = 4M - 256K
  RAM  (rwx) : ORIGIN = 0x28000000, LENGTH = 4M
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
  .bss (NOLOAD) : { _bss_start = .; *(.bss*) *(COMMON) . = ALIGN(8); _bss_end = .; } > RAM
  end = .;
  _heap_start = .;
  _heap_limit = _stack_top - 64K;
}
