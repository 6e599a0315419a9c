# The plasma scene's three lettering images, packed back to back into one
# block by bitimage at build time. The converter runs in the repository root
# with repository-relative inputs, so its messages name the PBM as it appears
# in the tree.
get_filename_component(LETTERING_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(LETTERING_OUT ${GENERATED_DIR}/assets/lettering)
set(LETTERING_IMAGES assets/lettering/lettering1.pbm assets/lettering/lettering2.pbm
                     assets/lettering/lettering3.pbm)
list(JOIN LETTERING_IMAGES "," LETTERING_IMAGE_LIST)
list(TRANSFORM LETTERING_IMAGES PREPEND ${LETTERING_ROOT}/ OUTPUT_VARIABLE LETTERING_DEPENDS)

add_custom_command(
  OUTPUT ${LETTERING_OUT}/lettering.cpp
  COMMAND $<TARGET_FILE:bitimage> --in ${LETTERING_IMAGE_LIST}
          --out ${LETTERING_OUT}/lettering.cpp --name LetteringImages
          --width 144,104,200 --height 33,22,45 --include assets/lettering/lettering.h
  DEPENDS bitimage ${LETTERING_DEPENDS}
  WORKING_DIRECTORY ${LETTERING_ROOT}
  COMMENT "Converting the lettering images"
  VERBATIM)

intro_generated(${LETTERING_OUT}/lettering.cpp)
