# Flags every target of the project is built with.
#
# The engine's arithmetic is exact to the bit: the interpreter and the generated machine code
# must round alike, so no contraction into fused multiply-adds (the code calls std::fma where one is
# wanted) and no fast-math. Runs test the floating-point exception flags and change the rounding
# mode, which the optimiser must respect.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math -frounding-math)

if(TOLVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Line tables are all a sanitizer's report needs (function, file and line of each frame); full
  # debug information costs a fifth of the tree's compile time.
  add_compile_options(-g1)
endif()

if(TOLVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TOLVANE_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++-14)")
  endif()
  # Everything is instrumented for coverage; the fuzz targets themselves add the libFuzzer main.
  # An undefined-behaviour report ends the run (libFuzzer then reports the input), rather than
  # scrolling past while the run goes on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
