# Gathers a Windows program into a folder that runs as it is: the program, its resources, the Qt
# plugins it loads, and every DLL that any of them imports, found by reading the import tables
# (objdump -p) and looking the names up in the library folders. A name found in none of them is
# one of Windows' own DLLs and stays out.
#
#   cmake -DPROGRAM=exe -DDESTINATION=folder -DPLUGINS=a.dll|... -DRESOURCES=file|...
#         -DLIBRARY_DIRS=dir|... -DOBJDUMP=objdump -DSTRIP=strip [-DUNINSTALL_LIST=file.nsh]
#         -P windows-bundle.cmake
# Lists are separated by "|". PLUGINS go to the subfolder they lie in (platforms/, styles/).
# UNINSTALL_LIST: an NSIS include that deletes exactly these files and their folders.
cmake_minimum_required(VERSION 3.25)
foreach(list_name PLUGINS RESOURCES LIBRARY_DIRS)
    string(REPLACE "|" ";" ${list_name} "${${list_name}}")
endforeach()

file(REMOVE_RECURSE ${DESTINATION})
file(MAKE_DIRECTORY ${DESTINATION}/resources)
file(COPY ${PROGRAM} DESTINATION ${DESTINATION})
get_filename_component(program_name ${PROGRAM} NAME)
set(pending ${DESTINATION}/${program_name})
foreach(plugin IN LISTS PLUGINS)
    get_filename_component(kind_dir ${plugin} DIRECTORY)
    get_filename_component(kind ${kind_dir} NAME)
    get_filename_component(plugin_name ${plugin} NAME)
    file(COPY ${plugin} DESTINATION ${DESTINATION}/${kind})
    list(APPEND pending ${DESTINATION}/${kind}/${plugin_name})
endforeach()
file(COPY ${RESOURCES} DESTINATION ${DESTINATION}/resources)

# DLL names are case-insensitive: index the library folders by lower-case name.
set(known_names)
foreach(dir IN LISTS LIBRARY_DIRS)
    file(GLOB dlls ${dir}/*.dll)
    foreach(dll IN LISTS dlls)
        get_filename_component(name ${dll} NAME)
        string(TOLOWER ${name} lower)
        if(NOT DEFINED library_${lower})
            set(library_${lower} ${dll})
        endif()
    endforeach()
endforeach()

set(bundled)
while(pending)
    list(POP_FRONT pending module)
    execute_process(COMMAND ${OBJDUMP} -p ${module}
                    OUTPUT_VARIABLE dump RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "cannot read the imports of ${module}: ${error}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
        string(REGEX REPLACE "^DLL Name: *" "" name "${import}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" lower)
        if(lower IN_LIST bundled OR NOT DEFINED library_${lower})
            continue()
        endif()
        list(APPEND bundled ${lower})
        file(COPY ${library_${lower}} DESTINATION ${DESTINATION})
        get_filename_component(library_name ${library_${lower}} NAME)
        list(APPEND pending ${DESTINATION}/${library_name})
    endforeach()
endwhile()

# Without their symbols the DLLs (the C++ runtime and Qt above all) take a third of the room.
file(GLOB_RECURSE modules ${DESTINATION}/*.exe ${DESTINATION}/*.dll)
execute_process(COMMAND ${STRIP} --strip-unneeded ${modules}
                RESULT_VARIABLE failed ERROR_VARIABLE error)
if(failed)
    message(FATAL_ERROR "cannot strip the program and its DLLs: ${error}")
endif()

if(UNINSTALL_LIST)
    # Files first, then their folders from the deepest up; a folder still holding something
    # the user put there stays (RMDir without /r).
    file(GLOB_RECURSE files RELATIVE ${DESTINATION} ${DESTINATION}/*)
    list(SORT files)
    set(lines "; Made by cmake/windows-bundle.cmake: what the installer puts into $INSTDIR.\n")
    set(folders)
    foreach(file IN LISTS files)
        string(REPLACE "/" "\\" windows_file "${file}")
        string(APPEND lines "Delete \"$INSTDIR\\${windows_file}\"\n")
        get_filename_component(folder ${file} DIRECTORY)
        if(folder AND NOT folder IN_LIST folders)
            list(APPEND folders ${folder})
        endif()
    endforeach()
    list(SORT folders ORDER DESCENDING)
    foreach(folder IN LISTS folders)
        string(REPLACE "/" "\\" windows_folder "${folder}")
        string(APPEND lines "RMDir \"$INSTDIR\\${windows_folder}\"\n")
    endforeach()
    file(WRITE ${UNINSTALL_LIST} "${lines}")
endif()
