# The search for libraries that link in a circle, on small graphs of links whose answer is known:
# run with cmake -P, it fails with a message for each graph whose answer differs.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/LibraryCycles.cmake)

# expect_cycles(<name> <expected circle, ";"-separated or empty> <nodes>...), with the links of
# every node set in trelvane_links_<node> beforehand.
function(expect_cycles name expected)
    trelvane_link_cycles(found ${ARGN})
    list(SORT found)
    if(NOT "${found}" STREQUAL "${expected}")
        message(SEND_ERROR "${name}: found '${found}', expected '${expected}'")
    endif()
endfunction()

# The layers as they are meant to be, a program and a library that links nothing.
set(trelvane_links_model)
set(trelvane_links_display model)
set(trelvane_links_files display model)
set(trelvane_links_movie display model files)
set(trelvane_links_batchrun movie files display model)
set(trelvane_links_alone)
expect_cycles(layers "" model display files movie batchrun alone)

# display reaching movie for its frames: a circle of three, with the program that links into it
# and the model below it left out.
set(trelvane_links_display model movie)
expect_cycles(three_in_a_circle "display;files;movie" model display files movie batchrun alone)

# Two circles joined by a link, and a library that links itself.
set(trelvane_links_a b)
set(trelvane_links_b a c)
set(trelvane_links_c d)
set(trelvane_links_d c)
set(trelvane_links_self self)
expect_cycles(two_circles "a;b;c;d" a b c d)
expect_cycles(itself "self" self model)
