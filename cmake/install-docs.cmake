# Run at install time (cmake --install, cpack): installs the manual page
# compressed, naming the document directory of this install and the bug
# address of this build, the changelog compressed, as Debian wants both, and
# the licence as Debian's machine-readable copyright file.
# Set before: NORVEX_SOURCE_DIR, NORVEX_BINARY_DIR, NORVEX_MANDIR,
# NORVEX_DOCDIR, NORVEX_BUG_ADDRESS, NORVEX_MAINTAINER.

cmake_policy(PUSH)
cmake_policy(SET CMP0007 NEW)

function(norvex_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# gzip -9n: the best compression, and no name or time stamp inside, so
# that the same page gives the same bytes.
function(norvex_gzip file)
  find_program(NORVEX_GZIP gzip REQUIRED)
  execute_process(COMMAND "${NORVEX_GZIP}" -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

norvex_full_dir(mandir "${NORVEX_MANDIR}")
norvex_full_dir(docdir "${NORVEX_DOCDIR}")
# A directory of each destination's own: a cpack and a cmake --install of
# one build may run at once.
string(MD5 stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(stage "${NORVEX_BINARY_DIR}/install-docs-${stage}")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")

file(READ "${NORVEX_SOURCE_DIR}/man/norvex.1" page)
string(REPLACE "/usr/share/doc/norvex" "${docdir}" page "${page}")
string(REPLACE "norvex-devel@norvex.example" "${NORVEX_BUG_ADDRESS}" page "${page}")
file(WRITE "${stage}/norvex.1" "${page}")
norvex_gzip("${stage}/norvex.1")
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE FILES "${stage}/norvex.1.gz")

configure_file("${NORVEX_SOURCE_DIR}/changelog" "${stage}/changelog" COPYONLY)
norvex_gzip("${stage}/changelog")
file(INSTALL DESTINATION "${docdir}" TYPE FILE FILES "${stage}/changelog.gz")

# The licence text indented as a copyright file's paragraph, an empty line
# written as " .".
file(READ "${NORVEX_SOURCE_DIR}/LICENSE" licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE "\n" ";" licence "${licence}")
list(GET licence 0 licence_name)
list(REMOVE_AT licence 0)
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
string(APPEND copyright "Upstream-Name: norvex\nUpstream-Contact: ${NORVEX_MAINTAINER}\n\n")
string(APPEND copyright "Files: *\nCopyright: 2026-2027 the norvex developers\nLicense: Expat\n\n")
string(APPEND copyright "License: Expat\n ${licence_name}\n")
foreach(line IN LISTS licence)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND copyright " ${line}\n")
endforeach()
file(WRITE "${stage}/copyright" "${copyright}")
file(INSTALL DESTINATION "${docdir}" TYPE FILE FILES "${stage}/copyright")
file(REMOVE_RECURSE "${stage}")
cmake_policy(POP)
