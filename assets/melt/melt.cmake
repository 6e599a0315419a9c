# The melt sprite, made by make_sprite.py beside this file and converted at
# build time.
intro_convert(TOOL sprite INPUTS assets/melt/sprite.png OUTPUT assets/melt/melt_sprite.cpp
              COMMENT "Converting the melt sprite"
              ARGS --name MeltSprite --width 76 --height 34 --max-index 61 --include assets/melt/melt.h)
