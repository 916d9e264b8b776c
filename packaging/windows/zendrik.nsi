; The Windows installer: installs zendrik.exe for the current user (no administrator rights), a
; Start-menu shortcut that starts it in Documents\Zendrik where its run log can be written, and an
; uninstaller that removes only what was installed. Built by scripts/package with
;   makensis -DVERSION=x.y.z -DSTAGE=<folder with zendrik.exe, README.txt, licences\> -DOUTFILE=...
; and -DSIGN=<command> to sign the uninstaller (the command gets the file's path).
; A 64-bit installer for the 64-bit program (and Wine without its 32-bit part runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"

!ifdef SIGN
  ; The uninstaller is made, and so signed, while the installer is built; it is packed signed.
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!define PRODUCT "Zendrik"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zendrik"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "Copyright 2026 the Zendrik developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartFromShortcut
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The run log goes to the working directory: a folder of the user's, kept on uninstall.
!define WORKDIR "$DOCUMENTS\${PRODUCT}"

Section "Zendrik"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\zendrik.exe"
  File "${STAGE}\README.txt"
  SetOutPath "$INSTDIR\licences"
  File "${STAGE}\licences\Zendrik.txt"
  File "${STAGE}\licences\wxWidgets.txt"
  File "${STAGE}\licences\SQLite.txt"
  File "${STAGE}\licences\mingw-w64.txt"
  File "${STAGE}\licences\GCC-runtime.txt"

  CreateDirectory "${WORKDIR}"
  ; A shortcut's working directory is the output path when it is made.
  SetOutPath "${WORKDIR}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zendrik.exe" "" "$INSTDIR\zendrik.exe" 0 \
    SW_SHOWNORMAL "" "Convert a flight log for the radar display"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zendrik.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function StartFromShortcut
  SetOutPath "${WORKDIR}"
  Exec '"$INSTDIR\zendrik.exe"'
FunctionEnd

; Removes the files it installed by name, never a folder's whole contents: the run log and the
; databases a user may have put anywhere stay.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\zendrik.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\licences\Zendrik.txt"
  Delete "$INSTDIR\licences\wxWidgets.txt"
  Delete "$INSTDIR\licences\SQLite.txt"
  Delete "$INSTDIR\licences\mingw-w64.txt"
  Delete "$INSTDIR\licences\GCC-runtime.txt"
  RMDir "$INSTDIR\licences"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
