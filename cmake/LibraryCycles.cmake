# The project's libraries must link one way only (model <- display <- files <- movie <- the
# programs). CMake itself accepts static libraries that link each other in a circle: it repeats
# them on the link line, so a circle grows unnoticed until no layer can be taken alone. This makes
# it a configure error.

# The libraries of `nodes` that lie on a circle of links, in `result` (empty when there is none).
# The links of a node are read from the variable trelvane_links_<node>, a list of the nodes it
# links. Nodes that link none of the others left, or that none of the others left links, cannot lie
# on a circle and are taken away until none is; what is left are the circles and the links between
# them.
function(trelvane_link_cycles result)
    set(remaining ${ARGN})
    set(changed TRUE)
    while(changed)
        set(changed FALSE)
        foreach(node IN LISTS remaining)
            set(links_remaining FALSE)
            foreach(linked IN LISTS trelvane_links_${node})
                if(linked IN_LIST remaining)
                    set(links_remaining TRUE)
                endif()
            endforeach()
            set(linked_by_remaining FALSE)
            foreach(other IN LISTS remaining)
                if(node IN_LIST trelvane_links_${other})
                    set(linked_by_remaining TRUE)
                endif()
            endforeach()
            if(NOT links_remaining OR NOT linked_by_remaining)
                list(REMOVE_ITEM remaining ${node})
                set(changed TRUE)
            endif()
        endforeach()
    endwhile()
    set(${result} "${remaining}" PARENT_SCOPE)
endfunction()

# The library targets defined in `directory` and the directories below it.
function(trelvane_libraries_below directory result)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    set(libraries)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "_LIBRARY$")
            list(APPEND libraries ${target})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        trelvane_libraries_below(${subdirectory} below)
        list(APPEND libraries ${below})
    endforeach()
    set(${result} "${libraries}" PARENT_SCOPE)
endfunction()

# Stops the configuration when the project's libraries link in a circle, naming them. Called once
# every target is defined.
function(trelvane_check_library_cycles)
    trelvane_libraries_below(${PROJECT_SOURCE_DIR} libraries)
    foreach(library IN LISTS libraries)
        set(links)
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(entries ${library} ${property})
            if(entries)
                # A private link of a static library reaches its users as $<LINK_ONLY:name>.
                string(REGEX REPLACE "\\$<LINK_ONLY:([^>]*)>" "\\1" entries "${entries}")
                list(APPEND links ${entries})
            endif()
        endforeach()
        set(trelvane_links_${library})
        foreach(linked IN LISTS links)
            if(linked IN_LIST libraries)
                list(APPEND trelvane_links_${library} ${linked})
            endif()
        endforeach()
    endforeach()
    trelvane_link_cycles(cycles ${libraries})
    if(cycles)
        list(JOIN cycles ", " names)
        message(FATAL_ERROR "These libraries link each other in a circle: ${names}. Each library "
                            "may link only those below it: model <- display <- files <- movie <- "
                            "the programs.")
    endif()
endfunction()
