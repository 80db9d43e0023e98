# Code layout of the relaymon executable. The kernel maps an executable's
# code 64 KiB around every page a process touches, so the daemon's resident
# memory depends on how far apart the functions it runs lie, not only on how
# many there are. Every function gets its own section, and relaymon is linked
# with gold, which places the functions listed in entry/relaymon_layout.order
# (those the daemon and a one-shot run; bench/relaymon_layout.sh writes the
# list) next to each other. A function missing from the list still works; it
# only lies elsewhere.
#
# Native builds only: cross builds, sanitizer and fuzz builds link as before.
set(RELAYMON_CODE_LAYOUT OFF)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND NOT RELAYMON_SANITIZE AND NOT RELAYMON_FUZZ)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=gold" RELAYMON_HAVE_GOLD)
  if(RELAYMON_HAVE_GOLD)
    set(RELAYMON_CODE_LAYOUT ON)
    add_compile_options(-ffunction-sections)
  endif()
endif()

# Links `target` with its functions in the order of `order_file`.
function(relaymon_code_layout target order_file)
  if(RELAYMON_CODE_LAYOUT)
    target_link_options(${target} PRIVATE -fuse-ld=gold LINKER:--section-ordering-file,${order_file})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order_file})
  endif()
endfunction()
