# Helpers shared by the module build files.

# zel_test(<name> <target> [args...]): a test that runs a test program; in the
# Windows build CTest runs it through Wine (CMAKE_CROSSCOMPILING_EMULATOR),
# each run in a prefix of its own.
function(zel_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "ZEL_WINE_TEMPLATE=${CMAKE_BINARY_DIR}/../wine-template")
endfunction()

# zel_stdcall_dll(<target> <def file>): export undecorated stdcall names from
# a .def file, and build the import library separately (an import library made
# in the same link as --kill-at breaks client links).
function(zel_stdcall_dll target def)
  target_link_options(${target} PRIVATE -Wl,--kill-at ${def})
  set_target_properties(${target} PROPERTIES PREFIX "" LINK_DEPENDS ${def})
  get_target_property(outname ${target} OUTPUT_NAME)
  if(NOT outname)
    set(outname ${target})
  endif()
  set(implib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/lib${outname}.a)
  add_custom_command(OUTPUT ${implib}
    COMMAND ${CMAKE_DLLTOOL} -d ${def} -D ${outname}.dll -k -l ${implib}
    DEPENDS ${def} VERBATIM)
  add_custom_target(${target}_implib DEPENDS ${implib})
  add_library(${target}::import STATIC IMPORTED GLOBAL)
  set_target_properties(${target}::import PROPERTIES IMPORTED_LOCATION ${implib})
  add_dependencies(${target}::import ${target}_implib)
endfunction()
