# The deployment's choices of what the employee's screen gives away (TRACKER_TITLES and
# TRACKER_SCREENSHOT_BLUR), checked before anything is built: a mistyped value must not build a
# program that records more than the deployment meant. CMakeLists.txt checks every build
# flavour with it; tests/core/deployment_settings_test.cmake runs it as a script:
#   cmake -DTRACKER_TITLES=... -DTRACKER_SCREENSHOT_BLUR=... -P cmake/deployment-settings.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)  # the project's policies: lists keep empty entries
endif()

set(TRACKER_TITLES_FORMS "full, application, or application names separated by commas")
set(TRACKER_SCREENSHOT_BLUR_FORMS "none, light or strong")

# Whether a list entry is a keyword of either setting written another way (another case, a
# plural, a dash or a blank: Application, applications, FULL, None, Light): such an entry is a
# mistyped keyword, not an application's name, and as a name it would record every title.
function(_tracker_is_keyword_spelling entry out)
    string(TOLOWER "${entry}" word)
    string(REGEX REPLACE "[-_ \t]" "" word "${word}")
    string(REGEX REPLACE "s$" "" word "${word}")
    if(word MATCHES "^(full|application|app|none|light|strong)$")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Stops the configuration, naming the setting and its accepted forms, unless `titles` is
# "full", "application" or a comma-separated list of application names (none empty, none a
# keyword written another way) and `blur` is "none", "light" or "strong".
function(tracker_check_deployment_settings titles blur)
    if(NOT titles STREQUAL "full" AND NOT titles STREQUAL "application")
        string(REPLACE "," ";" entries "${titles},")
        list(POP_BACK entries)  # the one the trailing comma above adds: the value's end
        foreach(entry IN LISTS entries)
            string(STRIP "${entry}" name)
            string(REGEX REPLACE "\\.[Ee][Xx][Ee]$" "" bare "${name}")
            if(bare STREQUAL "")
                message(FATAL_ERROR "TRACKER_TITLES is \"${titles}\": it holds an empty application name; use ${TRACKER_TITLES_FORMS}")
            endif()
            _tracker_is_keyword_spelling("${bare}" keyword)
            if(keyword)
                message(FATAL_ERROR "TRACKER_TITLES is \"${titles}\": \"${name}\" is a keyword written another way, not an application's name; use ${TRACKER_TITLES_FORMS}")
            endif()
        endforeach()
    endif()
    if(NOT blur MATCHES "^(none|light|strong)$")
        message(FATAL_ERROR "TRACKER_SCREENSHOT_BLUR is \"${blur}\": use ${TRACKER_SCREENSHOT_BLUR_FORMS}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    tracker_check_deployment_settings("${TRACKER_TITLES}" "${TRACKER_SCREENSHOT_BLUR}")
endif()
