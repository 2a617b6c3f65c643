# The configure-time check of the deployment settings (cmake/deployment-settings.cmake), run as
# configuration runs it, over values that must stop the configuration and values that must pass.
# usage: cmake -DMODULE=cmake/deployment-settings.cmake -P deployment_settings_test.cmake
set(failures 0)

# expect(OUTCOME SETTING VALUE): OUTCOME is "stops" or "passes"; the other setting is valid.
function(expect outcome setting value)
    set(titles "full")
    set(blur "none")
    if(setting STREQUAL "TRACKER_TITLES")
        set(titles "${value}")
    else()
        set(blur "${value}")
    endif()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DTRACKER_TITLES=${titles}" "-DTRACKER_SCREENSHOT_BLUR=${blur}"
                -P "${MODULE}"
        RESULT_VARIABLE result ERROR_VARIABLE said OUTPUT_QUIET)
    string(REGEX REPLACE "[ \n]+" " " said "${said}")  # CMake wraps its messages
    if(setting STREQUAL "TRACKER_TITLES")
        set(forms "full, application, or application names separated by commas")
    else()
        set(forms "none, light or strong")
    endif()
    string(FIND "${said}" "${setting} is \"${value}\"" names_value)
    string(FIND "${said}" "${forms}" names_forms)
    if(outcome STREQUAL "stops")
        set(right FALSE)
        if(NOT result EQUAL 0 AND names_value GREATER -1 AND names_forms GREATER -1)
            set(right TRUE)
        endif()
    else()
        set(right FALSE)
        if(result EQUAL 0)
            set(right TRUE)
        endif()
    endif()
    if(right)
        message(STATUS "ok: ${setting}=\"${value}\" ${outcome}")
    else()
        message(STATUS "FAILED: ${setting}=\"${value}\" should have ${outcome}: exit ${result}, said: ${said}")
        math(EXPR count "${failures} + 1")
        set(failures ${count} PARENT_SCOPE)
    endif()
endfunction()

foreach(value IN ITEMS "Application" "applications" "APPLICATION" "app" "Full" "FULL" "fulls"
                       "none" "None" "light" "Strong" "application," "full,thunderbird"
                       "thunderbird,,signal" "thunderbird, ,signal" ",thunderbird" " " ".EXE"
                       "OUTLOOK,.exe" "Thunderbird,Application")
    expect(stops TRACKER_TITLES "${value}")
endforeach()
foreach(value IN ITEMS "full" "application" "thunderbird" "thunderbird,signal-desktop,OUTLOOK"
                       " thunderbird , OUTLOOK.EXE" "Outlook.exe,WINWORD.EXE" "fullscreen-viewer"
                       "lightroom" "nonebook" "appstore")
    expect(passes TRACKER_TITLES "${value}")
endforeach()
foreach(value IN ITEMS "Light" "LIGHT" "Strong" "blur" "" "full" "none,light")
    expect(stops TRACKER_SCREENSHOT_BLUR "${value}")
endforeach()
foreach(value IN ITEMS "none" "light" "strong")
    expect(passes TRACKER_SCREENSHOT_BLUR "${value}")
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} cases went the wrong way")
endif()
