; The Windows installer of the tool: a per-user install, without
; administrator rights, of what the zip carries, with a Start-menu shortcut
; and an uninstaller registered among the user's programs.
; scripts/windows-build.sh compiles it with makensis:
;   -DVERSION=1.0.0        the project's version
;   -DFILE_VERSION=1.0.0.0 the same as four numbers, for the file's details
;   -DSTAGE=DIR            the folder the zip is made of
;   -DLICENCE=FILE         the project's licence, shown before installing
;   -DOUTFILE=FILE         the installer to write
; Installing again over an installed copy replaces its files.

; A 64-bit installer, as the programs are: it runs wherever they run.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Разбор тайлов"
!define PUBLISHER "The tilebreaker developers"
; The user's Add/Remove Programs entry.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tilebreaker"
!define UNINSTALLER "uninstall.exe"

; The installer's texts put the name after words such as "Установка", so
; it is given in the genitive; the texts that need another case, or are too
; long with it, are set below.
Name "программы «${PRODUCT}»"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\tilebreaker"
BrandingText "tilebreaker ${VERSION}"

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка программы «${PRODUCT}»"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© 2026 ${PUBLISHER}, лицензия MIT"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_TITLE "Программа «${PRODUCT}» установлена"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tilebreaker.exe"
!define MUI_FINISHPAGE_RUN_PARAMETERS "--choose-dir"
!define MUI_FINISHPAGE_RUN_TEXT "&Запустить программу «${PRODUCT}»"

!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Программа «${PRODUCT}» будет удалена с вашего компьютера. \
  Папки с данными конкурса, ваши разборы и настройки останутся."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; Shortcuts and folders of the current user, never all users'.
Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}/tilebreaker.exe"
  File "${STAGE}/tilebreaker-cli.exe"
  File "${STAGE}/README.txt"
  File "${STAGE}/LICENSE.txt"
  SetOutPath "$INSTDIR\licences"
  File "${STAGE}/licences/*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; Started from the shortcut, the window asks for the dataset folder (or
  ; goes to the one chosen last time); it starts in the user's profile.
  SetOutPath "$PROFILE"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tilebreaker.exe" "--choose-dir" \
    "$INSTDIR\tilebreaker.exe" 0 SW_SHOWNORMAL "" "Разбор тайлов местности конкурса на слои и маски"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tilebreaker.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Only what the installer put there goes: a dataset, the records and the
; settings (the window's, in the registry under Software\tilebreaker) stay,
; and so does the folder when anything else is left in it.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\tilebreaker.exe"
  Delete "$INSTDIR\tilebreaker-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  RMDir /r "$INSTDIR\licences"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
