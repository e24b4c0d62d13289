# vemlo_stamp_version(TARGET [FILE_VERSION a.b.c.d] [PRODUCT_VERSION a.b.c.d])
# Adds an ELF note section ".note.vemlo.version" to TARGET holding the file version and
# the product version as eight 16-bit numbers; the version reader finds it in /proc/self/exe.
function(vemlo_stamp_version target)
  cmake_parse_arguments(ARG "" "FILE_VERSION;PRODUCT_VERSION" "" ${ARGN})
  if(NOT ARG_FILE_VERSION)
    set(ARG_FILE_VERSION "${VEMLO_FILE_VERSION}")
  endif()
  if(NOT ARG_PRODUCT_VERSION)
    set(ARG_PRODUCT_VERSION "${VEMLO_PRODUCT_VERSION}")
  endif()
  foreach(kind FILE PRODUCT)
    string(REPLACE "." ";" parts "${ARG_${kind}_VERSION}")
    list(LENGTH parts n)
    if(n GREATER 4)
      message(FATAL_ERROR "${kind} version '${ARG_${kind}_VERSION}' has more than four numbers")
    endif()
    foreach(part ${parts})
      if(NOT part MATCHES "^[0-9]+$" OR part GREATER 65535)
        message(FATAL_ERROR "${kind} version '${ARG_${kind}_VERSION}': '${part}' is not a number from 0 to 65535")
      endif()
    endforeach()
    while(n LESS 4)
      list(APPEND parts 0)
      math(EXPR n "${n} + 1")
    endwhile()
    list(JOIN parts ", " ${kind}_NUMBERS)
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.c")
  file(CONFIGURE OUTPUT "${out}" CONTENT [[
/* Generated: the version note of @target@. */
#include <stdint.h>
struct vemlo_version_note {
  uint32_t namesz, descsz, type;
  char name[8];
  uint16_t numbers[8];
};
__attribute__((section(".note.vemlo.version"), used, aligned(4)))
static const struct vemlo_version_note vemlo_version_note = {
  6, 16, 1, "Vemlo", { @FILE_NUMBERS@, @PRODUCT_NUMBERS@ }
};
]] @ONLY)
  # Sanitizers would pad the note with a red zone and realign it, which breaks the note format.
  set_source_files_properties("${out}" PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")
  target_sources(${target} PRIVATE "${out}")
endfunction()
