/* The size build's layout: three sections and nothing padded between them beyond 16 bytes. Code and
   constants share the first; the writable data and the import table the second (a section that
   merged the two would be read-only, as the linker sets a merged section's flags to what its parts
   have in common); the zero-filled data follows with no bytes in the file. Unwind tables and linker
   notes are dropped; anything else (constructors, thread-local data) would land in a section of its
   own, which the build refuses. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + . :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*))
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(SORT(.data$*))
    /* The import table, in the order the loader reads it. The four symbols tell the linker where
       its directories begin and end, as offsets from the image base. */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss) *(.bss.*) *(COMMON)
  }
  /DISCARD/ :
  {
    *(.eh_frame*) *(.pdata*) *(.xdata*) *(.gcc_except_table)
    *(.debug*) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*) *(.rdata$zzz) *(.comment)
  }
}
