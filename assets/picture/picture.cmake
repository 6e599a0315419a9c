# The picture scene's assets: the cover picture with its palette and the
# scroller's cloud strip, both indexed PNGs made by make_picture.py beside
# this file and converted at build time.
intro_convert(TOOL sprite INPUTS assets/picture/picture.png OUTPUT assets/picture/picture_image.cpp
              COMMENT "Converting the picture"
              ARGS --name PictureImage --width 192 --height 192 --max-index 196
                   --palette PicturePalette --palette-entries 210 --include assets/picture/picture.h)
intro_convert(TOOL sprite INPUTS assets/picture/strip.png OUTPUT assets/picture/scroller_strip.cpp
              COMMENT "Converting the scroller strip"
              ARGS --name ScrollerStrip --width 78 --height 15 --max-index 209
                   --include assets/picture/picture.h)
