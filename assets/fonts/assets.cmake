# The two built-in fonts of the intro and the text screen's font, converted from their drawings at build time, and a
# PNG sheet of every glyph of the intro's two (fontsheet.png in the build directory) to
# look the drawings over.
set(FONT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(FONT13_DRAWING ${FONT_DIR}/font13.txt)
set(FONT8_DRAWING ${FONT_DIR}/font8.txt)

add_custom_command(
  OUTPUT ${GENERATED_DIR}/assets/fonts/font13.cpp
  COMMAND fontc --input ${FONT13_DRAWING} --height 13 --name Font13
          --blank 32,138-142,167 --include assets/fonts/fonts.h
          --output ${GENERATED_DIR}/assets/fonts/font13.cpp
  DEPENDS fontc ${FONT13_DRAWING}
  COMMENT "Converting the Font13 drawing"
  VERBATIM)
add_custom_command(
  OUTPUT ${GENERATED_DIR}/assets/fonts/font8.cpp
  COMMAND fontc --input ${FONT8_DRAWING} --height 8 --name Font8
          --blank 32,95,138-142 --include assets/fonts/fonts.h
          --output ${GENERATED_DIR}/assets/fonts/font8.cpp
  DEPENDS fontc ${FONT8_DRAWING}
  COMMENT "Converting the Font8 drawing"
  VERBATIM)
# The text screen's 8 x 16 font (the video recorder draws the end screen in it).
set(TEXTFONT16_DRAWING ${FONT_DIR}/textfont16.txt)
add_custom_command(
  OUTPUT ${GENERATED_DIR}/assets/fonts/textfont16.cpp
  COMMAND fontc --input ${TEXTFONT16_DRAWING} --height 16 --name TextFont16
          --codes 32-126,219-223 --blank 32 --namespace platform
          --include assets/fonts/text_font.h
          --output ${GENERATED_DIR}/assets/fonts/textfont16.cpp
  DEPENDS fontc ${TEXTFONT16_DRAWING}
  COMMENT "Converting the TextFont16 drawing"
  VERBATIM)
intro_generated(${GENERATED_DIR}/assets/fonts/font13.cpp ${GENERATED_DIR}/assets/fonts/font8.cpp
                ${GENERATED_DIR}/assets/fonts/textfont16.cpp)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/fontsheet.png
  COMMAND fontsheet --font13 ${FONT13_DRAWING} --font8 ${FONT8_DRAWING}
          --output ${CMAKE_BINARY_DIR}/fontsheet.png
  DEPENDS fontsheet ${FONT13_DRAWING} ${FONT8_DRAWING}
  COMMENT "Drawing the font sheet"
  VERBATIM)
add_custom_target(fontsheet_png ALL DEPENDS ${CMAKE_BINARY_DIR}/fontsheet.png)
