# The melt sprite, converted at build time. The converter runs in the
# repository root with a repository-relative input, so its messages
# (file:line: what is wrong) name the PNG as it appears in the tree.
get_filename_component(MELT_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(MELT_OUT ${GENERATED_DIR}/assets/melt)

add_custom_command(
  OUTPUT ${MELT_OUT}/melt_sprite.cpp
  COMMAND $<TARGET_FILE:sprite> --in assets/melt/sprite.png
          --out ${MELT_OUT}/melt_sprite.cpp --name MeltSprite --width 76 --height 34
          --max-index 61 --include assets/melt/melt.h
  DEPENDS sprite ${MELT_ROOT}/assets/melt/sprite.png
  WORKING_DIRECTORY ${MELT_ROOT}
  COMMENT "Converting the melt sprite"
  VERBATIM)

intro_generated(${MELT_OUT}/melt_sprite.cpp)
