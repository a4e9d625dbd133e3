# Installing and packaging. `cmake --install` lays out the programs, their manual pages, the model
# guide, the desktop entry, the icon and the AppStream metainfo where a Debian system looks for
# them, and CPack makes trelvane_<version>_amd64.deb from the same rules (scripts/package).
# Included from the top-level CMakeLists.txt once every program's target exists.
include(GNUInstallDirs)
find_program(GZIP gzip REQUIRED)

set(TRELVANE_ID org.trelvane.Trelvane) # the desktop entry's, the icon's and the metainfo's name
set(TRELVANE_RELEASE_DATE 2026-12-15) # of the version in project(), for the metainfo and changelog
set(TRELVANE_MAINTAINER "The Trelvane developers <developers@trelvane.org>")
set(TRELVANE_HOMEPAGE "https://trelvane.org/")
# GNUInstallDirs would name it after the project, with a capital T; Debian names it after the
# package. It holds what people read; what the programs read goes to TRELVANE_DATADIR.
set(TRELVANE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/trelvane)
# The window looks here, beside its own folder (../share/trelvane), for the model guide: no program
# may need a file under /usr/share/doc, which Debian lets a system leave out.
set(TRELVANE_DATADIR ${CMAKE_INSTALL_DATADIR}/trelvane)
set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)

# The programs: the window and the sweep runner may be left out of a build.
set(trelvane_programs)
foreach(program trelvane trelvane-batch trelvane-sweep)
    if(TARGET ${program})
        list(APPEND trelvane_programs ${program})
        # qt_standard_project_setup() adds $ORIGIN/../lib, but every library we link is a
        # system one; a package must not carry a search path of its own.
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "")
    endif()
endforeach()
install(TARGETS ${trelvane_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The sweep's chart program is no command of its own: trelvane-sweep finds it in
# ../libexec/trelvane/ from where it lies.
if(TARGET trelvane-sweep-plot)
    set_target_properties(trelvane-sweep-plot PROPERTIES INSTALL_RPATH "")
    install(TARGETS trelvane-sweep-plot RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/trelvane)
endif()

# Manual pages, made from each program's own --help and --version, so that they cannot drift
# from the programs, with the description and examples from docs/man/<program>.h2m. Compressed
# with gzip -9n, as Debian wants them (-n: no name or time stamp, so the bytes repeat).
option(TRELVANE_MAN_PAGES "Make the manual pages (needs help2man)" ON)
if(TRELVANE_MAN_PAGES)
    find_program(HELP2MAN help2man)
    if(NOT HELP2MAN)
        message(FATAL_ERROR "help2man is missing: run scripts/install-deps package, "
                            "or configure with -DTRELVANE_MAN_PAGES=OFF")
    endif()
    # Dated by the release rather than by the day of the build, so that the bytes repeat.
    execute_process(COMMAND date --utc --date "${TRELVANE_RELEASE_DATE} 12:00" +%s
                    OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    set(man_pages)
    foreach(program ${trelvane_programs})
        set(include ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m)
        set(page ${packaging_dir}/man/${program}.1)
        add_custom_command(OUTPUT ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}/man
            COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${release_epoch}
                    ${HELP2MAN} --no-info --include=${include} --output=${page}
                    $<TARGET_FILE:${program}>
            COMMAND ${GZIP} -9nf ${page}
            DEPENDS ${program} ${include}
            COMMENT "Manual page of ${program}"
            VERBATIM)
        list(APPEND man_pages ${page}.gz)
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The guides (docs/<guide>.md) each beside the folder of its pictures (docs/<guide>/), which it
# names relative to itself, and the example experiments of trelvane-sweep. The model guide, which
# the window shows, goes where the window reads it; the others are documentation.
# CONFIGURE_DEPENDS: a new guide or example is picked up by the next build.
file(GLOB guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
foreach(guide ${guides})
    get_filename_component(guide_name ${guide} NAME_WE)
    set(destination ${TRELVANE_DOCDIR})
    if(guide_name STREQUAL "model")
        set(destination ${TRELVANE_DATADIR})
    endif()
    install(FILES ${guide} DESTINATION ${destination})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/docs/${guide_name})
        install(DIRECTORY docs/${guide_name}/ DESTINATION ${destination}/${guide_name}
                FILES_MATCHING PATTERN "*.png" PATTERN "*.svg")
    endif()
endforeach()
file(GLOB example_experiments CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/examples/*.toml)
install(FILES ${example_experiments} DESTINATION ${TRELVANE_DOCDIR}/examples)
# The example arenas beside the examples, which name them as ../arenas/.
file(GLOB example_arenas CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/arenas/*.toml
     ${PROJECT_SOURCE_DIR}/docs/arenas/*.png ${PROJECT_SOURCE_DIR}/docs/arenas/*.md)
install(FILES ${example_arenas} DESTINATION ${TRELVANE_DOCDIR}/arenas)

# Debian's copyright file (machine-readable, from LICENSE, so the two say the same) and the
# changelog of a native package. They go into plain installs too: they are true there as well.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${license}")
set(TRELVANE_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" license_terms "${license}")
string(STRIP "${license_terms}" license_terms)
# The format indents the text by one space and writes an empty line as " .".
string(REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REPLACE "\n" "\n " license_terms "${license_terms}")
set(TRELVANE_LICENSE_TEXT " ${license_terms}")
configure_file(data/debian/copyright.in ${packaging_dir}/copyright @ONLY)

execute_process(COMMAND date --utc --rfc-email --date "${TRELVANE_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE TRELVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(data/debian/changelog.in ${packaging_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${packaging_dir}/changelog.gz
    COMMAND ${GZIP} -9nkf ${packaging_dir}/changelog
    DEPENDS ${packaging_dir}/changelog
    VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${packaging_dir}/changelog.gz)
install(FILES ${packaging_dir}/copyright ${packaging_dir}/changelog.gz
        DESTINATION ${TRELVANE_DOCDIR})

# The desktop's view of the window: its menu entry, icon and software-centre description.
if(TARGET trelvane)
    install(FILES data/${TRELVANE_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES data/${TRELVANE_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
            RENAME ${TRELVANE_ID}.xml)
    configure_file(data/${TRELVANE_ID}.metainfo.xml.in ${packaging_dir}/${TRELVANE_ID}.metainfo.xml
                   @ONLY)
    install(FILES ${packaging_dir}/${TRELVANE_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES data/icons/${TRELVANE_ID}.svg DESTINATION ${icon_dir}/scalable/apps)
    foreach(size 16 32 48 64 128 256)
        install(FILES data/icons/${size}x${size}/${TRELVANE_ID}.png
                DESTINATION ${icon_dir}/${size}x${size}/apps)
    endforeach()
endif()

# Everything the install rules take from the build, so that scripts/package can build only that
# (configured with CMAKE_SKIP_INSTALL_ALL_DEPENDENCY, cpack then builds nothing more).
add_custom_target(installables DEPENDS ${trelvane_programs} debian_changelog)
if(TRELVANE_MAN_PAGES)
    add_dependencies(installables man_pages)
endif()
if(TARGET trelvane_python)
    add_dependencies(installables trelvane_python)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvane)
set(CPACK_PACKAGE_VENDOR "The Trelvane developers")
set(CPACK_PACKAGE_CONTACT "${TRELVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulation of trail formation by walking agents")
# Lines of at most 80 characters, as Debian wants them, and no semicolon: CMake would take it
# for a list separator.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Agents shuttle between ten home sites and a center on a grid that wraps around"
    "at its edges. On the way home they lay a chemical mark on each cell they leave."
    "The marks evaporate and may diffuse, the agents smell the marks ahead of them"
    "and steer toward them, and paths emerge."
    "."
    "The package holds the window (trelvane), a headless runner for reproducible"
    "experiments (trelvane-batch) and a runner of parameter sweeps (trelvane-sweep),"
    "with a guide to the model, and the engine as a module of the system's Python 3"
    "(import trelvane).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # trelvane_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TRELVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the dependencies, from the libraries the programs link
# MP4 and WebM movies are made by the separate program ffmpeg; everything else works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
# ... and the font that the window's form is laid out for: Wine's Tahoma, which the window loads
# from /usr/share/wine/fonts. With another font of other widths the labels are cut short.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine")
if(TARGET trelvane_python)
    # The Python module is a part that the programs do without: what it needs is recommended,
    # so that a plain install brings it and a window-only one may leave it out. It was built for
    # one version of Python 3.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
        "ffmpeg, ${TRELVANE_PYTHON_DEPENDS}, python3-numpy, python3-pandas")
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-matplotlib, python3-tomli-w")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
