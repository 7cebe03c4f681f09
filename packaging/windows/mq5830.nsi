; The Windows installer of the MQ5830 control panel (NSIS; `make windows` builds it with
; makensis). It installs the panel, mq5830ctl.exe, mq5830-sim.exe and the two help documents
; into one folder, a Start-menu shortcut whose working folder is that folder (the panel opens
; its help from the folder that is current at start), and an uninstaller that removes all of
; it and leaves only the user's kept settings (HKCU\Software\mq5830). Neither replaces nor
; removes a panel that is running: each asks to close it first (a silent run refuses, with
; exit status 2). The folders an install creates above its own (/D=C:\Tools\MQ5830 on a
; machine without C:\Tools) go with the uninstall, when empty.
;
; makensis -DVERSION=1.0.0 -DBIN_PANEL=... -DBIN_CTL=... -DBIN_SIM=... -DHELP_DIR=...
;          -DICON=... -DLICENSE=... -DOUTFILE=... mq5830.nsi
Unicode true
; A 64-bit installer: it runs where only 64-bit Windows programs do (Wine's wine64 too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "FileFunc.nsh"

!define PRODUCT "MQ5830 control panel"
!define PUBLISHER "The MQ5830 panel authors"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MQ5830"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\MQ5830"
LicenseData "${LICENSE}"
ShowInstDetails show

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; A running program's file cannot be opened for writing (Windows and Wine refuse it while
; the image is mapped): the panel in the folder is running when its file does not open so.
; Asks to close it and looks again (Retry), or gives up (Cancel, and any silent run) with
; exit status 2, before anything is changed.
!macro WaitForPanelToClose
    !define WAIT_ID ${__LINE__}
    wait_${WAIT_ID}:
    IfFileExists "$INSTDIR\mq5830-panel.exe" 0 free_${WAIT_ID}
    ClearErrors
    FileOpen $0 "$INSTDIR\mq5830-panel.exe" a
    IfErrors running_${WAIT_ID}
    FileClose $0
    Goto free_${WAIT_ID}
    running_${WAIT_ID}:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "The ${PRODUCT} is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY wait_${WAIT_ID}
    SetErrorLevel 2
    Quit
    free_${WAIT_ID}:
    !undef WAIT_ID
!macroend

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    !insertmacro WaitForPanelToClose
FunctionEnd

Section "Install"
    !insertmacro WaitForPanelToClose
    ; How many folders above the install folder this install creates: the uninstaller
    ; removes as many (when they are empty). A reinstall into the same folder keeps the count.
    StrCpy $1 0
    StrCpy $2 "$INSTDIR"
    parents:
    ${GetParent} "$2" $2
    StrCmp $2 "" parents_done
    IfFileExists "$2\*.*" parents_done
    IntOp $1 $1 + 1
    Goto parents
    parents_done:
    ReadRegStr $3 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    StrCmp $3 "$INSTDIR" 0 +4
    ReadRegDWORD $3 HKLM "${UNINSTALL_KEY}" "CreatedParentFolders"
    IntCmp $3 $1 +2 +2 0
    StrCpy $1 $3
    SetOutPath "$INSTDIR"
    File "/oname=mq5830-panel.exe" "${BIN_PANEL}"
    File "/oname=mq5830ctl.exe" "${BIN_CTL}"
    File "/oname=mq5830-sim.exe" "${BIN_SIM}"
    File "/oname=PX-HelpEN.pdf" "${HELP_DIR}/PX-HelpEN.pdf"
    File "/oname=PX-HelpCHS.pdf" "${HELP_DIR}/PX-HelpCHS.pdf"
    File "/oname=LICENSE.txt" "${LICENSE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcut starts in the install folder: the panel's help documents are there.
    SetOutPath "$INSTDIR"
    CreateDirectory "$SMPROGRAMS\MQ5830"
    CreateShortcut "$SMPROGRAMS\MQ5830\MQ5830 control panel.lnk" "$INSTDIR\mq5830-panel.exe" "" \
        "$INSTDIR\mq5830-panel.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\mq5830-panel.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedParentFolders" $1
    ; The size Apps and Programs and Features show, in KiB.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $2 $3
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\MQ5830\MQ5830 control panel.lnk"
    RMDir "$SMPROGRAMS\MQ5830"
    Delete "$INSTDIR\mq5830-panel.exe"
    Delete "$INSTDIR\mq5830ctl.exe"
    Delete "$INSTDIR\mq5830-sim.exe"
    Delete "$INSTDIR\PX-HelpEN.pdf"
    Delete "$INSTDIR\PX-HelpCHS.pdf"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The folders the install created above its own, innermost first; one that holds
    ; anything else stays, and so do those above it.
    ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "CreatedParentFolders"
    StrCpy $2 "$INSTDIR"
    created:
    IntCmp $1 0 created_done created_done
    ${GetParent} "$2" $2
    ClearErrors
    RMDir "$2"
    IfErrors created_done
    IntOp $1 $1 - 1
    Goto created
    created_done:
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; The user's kept settings (HKCU\Software\mq5830) stay for a later install.
SectionEnd
