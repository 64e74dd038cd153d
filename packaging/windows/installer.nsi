; The installer of Kellora for Windows: per user, without administrator rights, in Spanish.
; makensis is given VERSION (1.2.3), VERSION4 (1.2.3.4), STAGE (the installed tree), FILES (the
; generated lists of that tree's files), ICON and OUTFILE.
; A 64-bit installer for the 64-bit program (it also runs where no 32-bit layer is installed).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"

Name "Kellora"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Kellora"
InstallDirRegKey HKCU "Software\Kellora" "InstallDir"
BrandingText "Kellora ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kellora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir Kellora"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductName" "Kellora"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileDescription" "Instalador de Kellora"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "CompanyName" "Kellora"
VIAddVersionKey /LANG=${LANG_SPANISH} "LegalCopyright" "Kellora"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kellora"
!define UNINSTALLER "Desinstalar Kellora.exe"

Section "Kellora"
  SetShellVarContext current
  ; Over an earlier install, that version's own uninstaller first takes away what it put here, so no
  ; file a newer version no longer ships stays behind; the person's own files stay.
  IfFileExists "$INSTDIR\${UNINSTALLER}" 0 +2
    ExecWait '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  !include "${FILES}/install_files.nsh"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\Kellora.lnk" "$INSTDIR\Kellora.exe"
  WriteRegStr HKCU "Software\Kellora" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kellora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kellora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kellora.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only the files this installer put there are removed, so a folder the person chose, and anything
; else in it, stays. What Kellora keeps for the person (choices, history) is not here and stays too.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Kellora.lnk"
  !include "${FILES}/uninstall_files.nsh"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Kellora"
SectionEnd
