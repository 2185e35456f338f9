# Generators. mkart draws the program's pictures and writes floxberg.dat into the program's folder
# on every build where its sources changed.
#
# The art preview (data/art-preview.png: the background with every sheet image at its place, and
# a dialog box opened over it) is regenerated with
#     cmake --build build --target art-preview
# which runs build/tools/artpreview FLOXBERG.DAT data/art-preview.png [SHEET.png].
add_library(art STATIC ${CMAKE_SOURCE_DIR}/tools/art.cpp)

add_executable(mkart ${CMAKE_SOURCE_DIR}/tools/mkart.cpp)
target_link_libraries(mkart PRIVATE art)
set_target_properties(mkart PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(FLOXBERG_DAT ${FLOXBERG_PROGRAM_DIR}/floxberg.dat)
add_custom_command(OUTPUT ${FLOXBERG_DAT}
  COMMAND mkart ${FLOXBERG_DAT}
  DEPENDS mkart
  COMMENT "Drawing the pictures into floxberg.dat")
add_custom_target(floxberg-dat ALL DEPENDS ${FLOXBERG_DAT})
add_dependencies(floxberg floxberg-dat)

add_executable(artpreview ${CMAKE_SOURCE_DIR}/tools/artpreview.cpp)
target_link_libraries(artpreview PRIVATE art program pc PNG::PNG)
set_target_properties(artpreview PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_target(art-preview
  COMMAND artpreview ${FLOXBERG_DAT} ${CMAKE_SOURCE_DIR}/data/art-preview.png
          ${CMAKE_BINARY_DIR}/tools/art-sheet.png
  DEPENDS artpreview floxberg-dat
  COMMENT "Rendering data/art-preview.png")

# The host tests check the drawing and the data file through the art library; the test targets
# are made after this file is read, so the link is added once the whole tree is known.
function(floxberg_link_art_into_tests)
  if(TARGET test_host)
    target_link_libraries(test_host PRIVATE art)
  endif()
endfunction()
cmake_language(DEFER CALL floxberg_link_art_into_tests)
