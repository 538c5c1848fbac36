# AUTOUIC makes ui_X.h anew when X.ui changes, but Ninja is not told that the header is made there:
# an object that includes it is found up to date before the header changes and is compiled only by
# the build after, so one build links a window from the template before. Each source that includes
# a ui_X.h is made to depend on X.ui itself, so it is compiled again in the same build, after the
# header (AUTOUIC runs before a target's sources are compiled).

# Every source of target that includes "ui_X.h" depends on the X.ui found in the target's AUTOUIC
# search paths.
function(qelvo_track_ui_templates target)
    get_target_property(search ${target} AUTOUIC_SEARCH_PATHS)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    if(NOT search OR NOT sources)
        return()
    endif()
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE file)
        if(NOT file MATCHES "\\.(cpp|h)$" OR NOT EXISTS ${file})
            continue()
        endif()
        file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]ui_[A-Za-z0-9_]+\\.h[>\"]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE ".*ui_([A-Za-z0-9_]+)\\.h.*" "\\1" name "${line}")
            foreach(path IN LISTS search)
                if(EXISTS ${path}/${name}.ui)
                    set_property(SOURCE ${file} DIRECTORY ${dir} APPEND PROPERTY OBJECT_DEPENDS
                                 ${path}/${name}.ui)
                    break()
                endif()
            endforeach()
        endforeach()
    endforeach()
endfunction()

# The same for every target defined in dir and the directories below it.
function(qelvo_track_ui_templates_below dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
            qelvo_track_ui_templates(${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        qelvo_track_ui_templates_below(${subdir})
    endforeach()
endfunction()
