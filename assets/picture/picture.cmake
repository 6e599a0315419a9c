# The picture scene's assets: the cover picture with its palette and the
# scroller's cloud strip, both indexed PNGs made by make_picture.py beside
# this file and converted at build time.
get_filename_component(PICTURE_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(PICTURE_OUT ${GENERATED_DIR}/assets/picture)

add_custom_command(
  OUTPUT ${PICTURE_OUT}/picture_image.cpp
  COMMAND $<TARGET_FILE:sprite> --in assets/picture/picture.png
          --out ${PICTURE_OUT}/picture_image.cpp --name PictureImage --width 192 --height 192
          --max-index 196 --palette PicturePalette --palette-entries 210
          --include assets/picture/picture.h
  DEPENDS sprite ${PICTURE_ROOT}/assets/picture/picture.png
  WORKING_DIRECTORY ${PICTURE_ROOT}
  COMMENT "Converting the picture"
  VERBATIM)

add_custom_command(
  OUTPUT ${PICTURE_OUT}/scroller_strip.cpp
  COMMAND $<TARGET_FILE:sprite> --in assets/picture/strip.png
          --out ${PICTURE_OUT}/scroller_strip.cpp --name ScrollerStrip --width 78 --height 15
          --max-index 209 --include assets/picture/picture.h
  DEPENDS sprite ${PICTURE_ROOT}/assets/picture/strip.png
  WORKING_DIRECTORY ${PICTURE_ROOT}
  COMMENT "Converting the scroller strip"
  VERBATIM)

intro_generated(${PICTURE_OUT}/picture_image.cpp ${PICTURE_OUT}/scroller_strip.cpp)
