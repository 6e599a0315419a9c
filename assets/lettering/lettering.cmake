# The plasma scene's three lettering images, packed back to back into one
# block by bitimage at build time.
intro_convert(TOOL bitimage
              INPUTS assets/lettering/lettering1.pbm assets/lettering/lettering2.pbm
                     assets/lettering/lettering3.pbm
              OUTPUT assets/lettering/lettering.cpp
              COMMENT "Converting the lettering images"
              ARGS --name LetteringImages --width 144,104,200 --height 33,22,45
                   --include assets/lettering/lettering.h)
