# Assembled parts of the program. nasm turns each source into a flat binary, tools/bin2cpp.cmake
# checks that it fills its slot exactly and writes it out as a C++ byte array, and the array is
# compiled into the library of the folder it belongs to.
find_program(NASM_EXECUTABLE nasm REQUIRED)
set(FLOXBERG_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# floxberg_assemble(SOURCE <asm in the tree> SYMBOL <array> SIZE <bytes> HEADER <declaration>)
function(floxberg_assemble)
  cmake_parse_arguments(A "" "SOURCE;SYMBOL;SIZE;HEADER" "" ${ARGN})
  get_filename_component(dir ${A_SOURCE} DIRECTORY)
  get_filename_component(name ${A_SOURCE} NAME_WE)
  set(src ${CMAKE_SOURCE_DIR}/${A_SOURCE})
  set(bin ${FLOXBERG_GENERATED_DIR}/${dir}/${name}.bin)
  set(cpp ${FLOXBERG_GENERATED_DIR}/${dir}/${name}.cpp)
  file(MAKE_DIRECTORY ${FLOXBERG_GENERATED_DIR}/${dir})
  add_custom_command(
    OUTPUT ${cpp} ${bin}
    COMMAND ${NASM_EXECUTABLE} -f bin -w+all -Werror -o ${bin} ${src}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${bin} -DOUTPUT=${cpp} -DSYMBOL=${A_SYMBOL}
            -DSIZE=${A_SIZE} -DHEADER=${A_HEADER} -DSOURCE=${A_SOURCE}
            -P ${CMAKE_SOURCE_DIR}/tools/bin2cpp.cmake
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/tools/bin2cpp.cmake
    COMMENT "Assembling ${A_SOURCE}"
    VERBATIM)
  target_sources(${dir} PRIVATE ${cpp})
endfunction()

# Boot sector offsets 00h-AAh: the jump, the parameter block and the boot code at 40h-AAh.
floxberg_assemble(SOURCE disk/bootcode.asm SYMBOL BootSectorTemplate SIZE 171 HEADER disk/disk.h)
