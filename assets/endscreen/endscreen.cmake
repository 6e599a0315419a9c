# End-screen assets: banner, sprite and farewell, converted at build time.
intro_convert(TOOL bitimage INPUTS assets/endscreen/banner.pbm OUTPUT assets/endscreen/end_banner.cpp
              COMMENT "Converting the end-screen banner"
              ARGS --name EndBanner --width 80 --height 5 --include assets/endscreen/endscreen.h)
intro_convert(TOOL sprite INPUTS assets/endscreen/sprite.png OUTPUT assets/endscreen/end_sprite.cpp
              COMMENT "Converting the end-screen sprite"
              ARGS --name EndScreenSprite --width 34 --height 47 --max-index 63
                   --include assets/endscreen/endscreen.h)
intro_convert(TOOL asciilines INPUTS assets/endscreen/farewell.txt OUTPUT assets/endscreen/farewell.cpp
              COMMENT "Converting the farewell text"
              ARGS --name FarewellLine --lengths 79,76,79 --include assets/endscreen/endscreen.h)
