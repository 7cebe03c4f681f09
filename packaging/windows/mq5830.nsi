; The Windows installer of the MQ5830 control panel (NSIS; `make windows` builds it with
; makensis). It installs the panel, mq5830ctl.exe, mq5830-sim.exe and the two help documents
; into one folder, a Start-menu shortcut whose working folder is that folder (the panel opens
; its help from the folder that is current at start), and an uninstaller that removes all of
; it and leaves only the user's kept settings (HKCU\Software\mq5830).
;
; makensis -DVERSION=1.0.0 -DBIN_PANEL=... -DBIN_CTL=... -DBIN_SIM=... -DHELP_DIR=...
;          -DICON=... -DLICENSE=... -DOUTFILE=... mq5830.nsi
Unicode true
; A 64-bit installer: it runs where only 64-bit Windows programs do (Wine's wine64 too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "MQ5830 control panel"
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

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Install"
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
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; The user's kept settings (HKCU\Software\mq5830) stay for a later install.
SectionEnd
