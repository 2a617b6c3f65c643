; The Windows installer: for the current user only (no administrator rights), into
; %LOCALAPPDATA%\Programs, with a Start-menu entry, a start at login (HKCU Run) and an entry in
; the system's list of installed programs. The uninstaller removes exactly what this added; the
; user's data (the VeltraTracker folder in the profile) stays. A running tracker of this user in
; this session (the Run key starts one at every login) is asked to quit first, by the
; uninstaller and by an install over an earlier one, since Windows keeps a running program's
; files from being replaced or deleted: it closes its work session as Stop does and stores its
; records, then ends. An upgrade starts the new tracker afterwards, with no work session running.
;
; makensis -DVERSION=1.7 -DPROGRAM=veltra-tracker.exe -DFOLDER=<gathered program>
;          -DUNINSTALL_LIST=<list of its files> -DICON=icon.ico -DQUIT_HELPER=quit-tracker.exe
;          -DOUTFILE=setup.exe installer.nsi
; Silent: setup.exe /S [/D=folder], uninstall.exe /S.
; A 64-bit installer for the 64-bit program (and one that runs where only 64-bit wine is).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define APP_NAME "Veltra Tracker"
!define COMPANY "the Veltra Tracker developers"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "VeltraTracker"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VeltraTracker"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP_NAME} setup"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "LegalCopyright" "Copyright 2026 ${COMPANY}"

!include "LogicLib.nsh"
!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var TrackerWasRunning

; Asks this user's running tracker of this session to quit through its single-instance pipe
; (quit-tracker.exe, carried in the installer): it closes its work session and stores its queue,
; then ends. One that has not ended after 30 s, and a process of this user and session still
; running the installed program file (an older build without the request), is ended. Trackers of
; other users and sessions, and programs of the same name elsewhere, are left alone. Then waits
; until Windows lets go of the program file, at most 15 s.
!macro END_RUNNING_TRACKER
    InitPluginsDir
    File "/oname=$PLUGINSDIR\quit-tracker.exe" "${QUIT_HELPER}"
    ; Its exit code is 0 when it ended a tracker (1 when none ran, 2 when one still runs).
    nsExec::ExecToLog '"$PLUGINSDIR\quit-tracker.exe" "$INSTDIR\${PROGRAM}"'
    Pop $0
    ${If} $0 == 0
        StrCpy $TrackerWasRunning 1
    ${EndIf}
    StrCpy $1 0
    ${DoWhile} ${FileExists} "$INSTDIR\${PROGRAM}"
        ClearErrors
        FileOpen $2 "$INSTDIR\${PROGRAM}" a
        ${IfNot} ${Errors}
            FileClose $2
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} $1 >= 60
            DetailPrint "${PROGRAM} is still in use"
            ${Break}
        ${EndIf}
        Sleep 250
    ${Loop}
!macroend

Function .onInit
    SetShellVarContext current
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

Section "Install"
    ; An upgrade over a running tracker.
    ${If} ${FileExists} "$INSTDIR\${PROGRAM}"
        !insertmacro END_RUNNING_TRACKER
    ${EndIf}
    SetOutPath "$INSTDIR"
    File /r "${FOLDER}/*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
    WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${PROGRAM}"'

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${PROGRAM}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

    ; The tracker it ended starts again, now the new one (with its own folder as the working
    ; folder, like the Start-menu entry). Its work session was closed: the user starts a new one.
    ${If} $TrackerWasRunning == 1
        Exec '"$INSTDIR\${PROGRAM}"'
    ${EndIf}
SectionEnd

Section "Uninstall"
    !insertmacro END_RUNNING_TRACKER
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    Delete "${SHORTCUT}"
    ; Only the files this package installed: a folder chosen by the user may hold others.
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
