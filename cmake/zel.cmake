# Helpers shared by the module build files.

# Where the build's installed copy of the product lies (see zel_ship below).
set(ZEL_PRODUCT_DIR ${CMAKE_BINARY_DIR}/product)

# What every test run needs to know: the Wine template prefix and the product.
set(ZEL_TEST_ENVIRONMENT "ZEL_WINE_TEMPLATE=${CMAKE_BINARY_DIR}/../wine-template;ZEL_PRODUCT=${ZEL_PRODUCT_DIR}")

# zel_test(<name> <target> [args...]): a test that runs a test program; in the
# Windows build CTest runs it through Wine (CMAKE_CROSSCOMPILING_EMULATOR),
# each run in a prefix of its own.
function(zel_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${ZEL_TEST_ENVIRONMENT}")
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

# What ships. `cmake --install <build>` gives the folder the system runs from
# (the runtime component): the programs and libraries at its root, each
# driver in a folder of its own one level below, with its data files.
# Import libraries and public headers form the "dev" component, installed
# only when asked for (--component dev). Nothing of tests/ or bench/ ships.
#
# The build also keeps an installed copy in <build>/product, which the tests
# and the demo run from.
set(CMAKE_INSTALL_MESSAGE LAZY)

# zel_ship(<target> [FOLDER <folder below the root>] [FILES <data file>...]):
# installs a program or library, and data files beside it.
function(zel_ship target)
  cmake_parse_arguments(S "" "FOLDER" "FILES" ${ARGN})
  set(destination .)
  if(S_FOLDER)
    set(destination ${S_FOLDER})
  endif()
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${destination} COMPONENT runtime)
  if(S_FILES)
    install(FILES ${S_FILES} DESTINATION ${destination} COMPONENT runtime)
  endif()
  set_property(GLOBAL APPEND PROPERTY ZEL_SHIPPED_TARGETS ${target})
endfunction()

# zel_ship_driver(<target> [FILES <description and key-label files>...]): a
# driver library in the folder named after it.
function(zel_ship_driver target)
  zel_ship(${target} FOLDER ${target} ${ARGN})
endfunction()

# zel_ship_dev(<folder> <file>...): files of the development component.
function(zel_ship_dev folder)
  install(FILES ${ARGN} DESTINATION ${folder} COMPONENT dev EXCLUDE_FROM_ALL)
endfunction()

# The product copy in <build>/product, refreshed after every build of what ships.
function(zel_product_target)
  get_property(shipped GLOBAL PROPERTY ZEL_SHIPPED_TARGETS)
  add_custom_target(product ALL
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${ZEL_PRODUCT_DIR} --component runtime
    COMMENT "Installing the product into ${ZEL_PRODUCT_DIR}"
    VERBATIM)
  if(shipped)
    add_dependencies(product ${shipped})
  endif()
endfunction()
